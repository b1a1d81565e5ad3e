// Automation start-up from the environment.
#include "qev_script/start.hpp"

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "qev/panic.hpp"
#include "qev/utf8.hpp"
#include "qev_script/recorder.hpp"
#include "qev_script/server.hpp"

namespace qev_script {
namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> text_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !qev::utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<uint16_t> parse_port(std::string_view text) {
    // One leading plus is dropped, so "+80" gives 80, while "+" alone ends up empty and "++80"
    // fails at the second plus in the loop.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Testing after each digit keeps the value at 65535 or less before the next
        // multiplication, so the sum never exceeds 65535 * 10 + 9 = 655359 and cannot wrap,
        // however long the text is.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

void start() {
    if (const char* path = std::getenv("QEV_RECORD"); path != nullptr && *path != '\0') {
        record::start(std::filesystem::path(path));
    }
    if (text_variable("QEV_LOG_ACTIONS") == "1") record::enable_action_log();

    // Read and removed before any thread exists, so no launched program
    // inherits the token.
    std::optional<std::string> token = text_variable("QEVSCRIPT_TOKEN");
    ::unsetenv("QEVSCRIPT_TOKEN");
    const std::optional<std::string> port_text = text_variable("QEVSCRIPT_PORT");
    // The token has left the environment by now, even when this returns without starting a server.
    if (!token || !port_text) return;
    const std::optional<uint16_t> port = parse_port(*port_text);
    if (!port) return;
    try {
        // The thread gets its own copies of the port and token, so nothing in it refers to this
        // function's locals once it is detached.
        std::thread(serve, *port, std::move(*token), kBindPatience).detach();
    } catch (const std::system_error& error) {
        qev::panic(std::string("failed to spawn thread: ") + error.what());
    }
}

}  // namespace qev_script
