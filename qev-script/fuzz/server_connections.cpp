// The automation server's connection handling: the input scripts peers
// without the token (opening, closing, sending lines, half lines and floods,
// reading their replies), one command a line:
//
//   open              a new peer (numbered from 0)
//   close N           closes peer N
//   send N TEXT       TEXT and a line feed
//   part N TEXT       TEXT without a line feed
//   flood N K TEXT    TEXT and a line feed, K times (at most 10,000)
//   read N            what peer N has been sent, without waiting
//
// Then a driver with the token connects and sends one request. Whatever the
// peers did, it must be answered within a few seconds; the peers stay open
// until it is.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough that no script holds it by chance; a peer's bytes that hold
// it are not sent, so no peer ever has it.
constexpr std::string_view kToken = "fuzz-token-7f3a9c2e51d84b06";
constexpr std::chrono::milliseconds kIdleLimit{250};
constexpr std::chrono::seconds kAnswerLimit{3};
constexpr size_t kMaxPeers = 32;
constexpr size_t kMaxFloodLines = 10000;

uint16_t server_port() {
    static const uint16_t port = [] {
        auto listener = qev_script::server::bind_loopback(0);
        if (!listener) std::abort();
        const uint16_t bound = listener->port();
        std::thread([l = std::move(*listener)] {
            qev_script::server::serve_connections(l, std::string(kToken), kIdleLimit);
        }).detach();
        return bound;
    }();
    return port;
}

// A loopback connection that closes on destruction; -1 when connecting failed.
class Peer {
  public:
    Peer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server_port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 &&
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { close(); }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Sends what the socket takes at once.
    void send(std::string_view bytes) {
        if (fd_ < 0) return;
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    void read_available() {
        char buffer[4096];
        while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    // Whether a whole line arrives before the deadline.
    bool line_before(Clock::time_point deadline) {
        std::string got;
        while (fd_ >= 0 && got.find('\n') == std::string::npos) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            got.append(buffer, static_cast<size_t>(n));
        }
        return fd_ >= 0;
    }

  private:
    int fd_;
};

std::string_view next_word(std::string_view& text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    const size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return word;
}

size_t number(std::string_view word) {
    size_t value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

void run_command(std::string_view line, std::vector<std::unique_ptr<Peer>>& peers) {
    const std::string_view command = next_word(line);
    if (command == "open") {
        if (peers.size() < kMaxPeers) peers.push_back(std::make_unique<Peer>());
        return;
    }
    const size_t index = number(next_word(line));
    if (index >= peers.size() || line.find(kToken) != std::string_view::npos) return;
    Peer& peer = *peers[index];
    if (command == "close") {
        peer.close();
    } else if (command == "send") {
        peer.send(std::string(line) + "\n");
    } else if (command == "part") {
        peer.send(line);
    } else if (command == "flood") {
        const size_t count = std::min(number(next_word(line)), kMaxFloodLines);
        const std::string one = std::string(line) + "\n";
        std::string lines;
        for (size_t i = 0; i < count; ++i) lines += one;
        peer.send(lines);
    } else if (command == "read") {
        peer.read_available();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view script(reinterpret_cast<const char*>(data), size);
    std::vector<std::unique_ptr<Peer>> peers;
    while (!script.empty()) {
        const size_t end = std::min(script.find('\n'), script.size());
        run_command(script.substr(0, end), peers);
        script.remove_prefix(std::min(end + 1, script.size()));
    }
    Peer driver;
    const std::string request = std::string(R"({"token":")") + std::string(kToken) +
                                R"(","step":{"op":"wait_for","id":"w","timeout_secs":0.001}})"
                                "\n";
    driver.send(request);
    if (!driver.line_before(Clock::now() + kAnswerLimit)) {
        std::fprintf(stderr, "the driver with the token was not answered within %llds\n",
                     static_cast<long long>(kAnswerLimit.count()));
        std::abort();
    }
    return 0;
}
