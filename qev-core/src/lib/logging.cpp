/*
 * Formats log records and writes them to standard error, filtered by the level named in QEV_LOG.
 * init sets that level and then installs the logger. For each record that passes the filter, the
 * logger builds the complete text in memory first and takes the lock only for the write, so
 * threads do not mix their output and formatting does not hold others up.
 */
#include "qev_core/logging.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "qev/terminal.hpp"
#include "qev/utf8.hpp"

namespace qev_core::logging {

using qev::log::Level;
using qev::log::LevelFilter;

namespace {

const char* colour_code(Level level) {
    switch (level) {
        case Level::Error:
            return "31";
        case Level::Warn:
            return "33";
        case Level::Info:
            return "32";
        case Level::Debug:
            return "34";
        case Level::Trace:
            return "36";
    }
    return "0";
}

// Only ASCII letters are folded, so the result does not depend on the locale.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Control bytes other than newline and tab become visible text: byte 0x1B turns into the four
// characters \x1b. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole.
void append_escaped(std::string& out, std::string_view message) {
    static const char hex[] = "0123456789abcdef";
    for (char c : message) {
        // Where char is signed, bytes above 0x7F would be negative, count as less than 0x20 and be
        // escaped by mistake.
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
}

// Standard error's lock: one line at a time, across threads.
std::mutex& stderr_lock() {
    // The mutex is never destroyed, so code that logs during static destruction can still lock it.
    static std::mutex& m = *new std::mutex;
    return m;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal that interrupts the write before any byte went out is no failure, so the
            // same bytes are tried again. Partial writes continue with what is left.
            if (errno == EINTR) continue;
            return;  // a write error is discarded
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

class StderrLogger final : public qev::log::Logger {
  public:
    bool enabled(Level level, std::string_view) const override {
        return qev::log::level_enabled(level);
    }
    void log(const qev::log::Record& r) override {
        // The level is tested here too, so a caller that skips enabled still gets the filter.
        if (!qev::log::level_enabled(r.level)) return;
        bool colour = qev::terminal::takes_colour(STDERR_FILENO);
        std::string line = format_line(r.level, r.target, r.message, colour);
        std::lock_guard lock(stderr_lock());
        write_all(STDERR_FILENO, line);
    }
    // Nothing is buffered, since log writes each record straight out.
    void flush() override {}
};

}  // namespace

// A null value, invalid UTF-8 and an unknown name all give Info. Case does not matter, so "WARN"
// gives Warn.
LevelFilter parse_filter(const char* value) noexcept {
    if (value == nullptr) return LevelFilter::Info;
    std::string_view v(value);
    if (!qev::utf8::is_valid(v)) return LevelFilter::Info;
    static constexpr std::pair<std::string_view, LevelFilter> names[] = {
        {"off", LevelFilter::Off},   {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
        {"info", LevelFilter::Info}, {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace},
    };
    for (auto [name, filter] : names) {
        if (iequals_ascii(v, name)) return filter;
    }
    return LevelFilter::Info;
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        bool colour) {
    std::string line;
    line.reserve(16 + target.size() + message.size());
    std::string_view name = qev::log::level_name(level);
    line += name;
    // The level name is padded to five characters so that the targets line up. The min keeps the
    // unsigned subtraction from wrapping if a name is longer.
    line.append(5 - std::min<size_t>(5, name.size()), ' ');
    line += ' ';
    line += target;
    line += ": ";
    append_escaped(line, message);
    if (!colour) {
        line += '\n';
        return line;
    }
    // The head is the five-byte level field; the colour wraps only it.
    size_t split = (line.size() >= 5 && qev::utf8::is_char_boundary(line, 5)) ? 5 : line.size();
    std::string out;
    // The colour sequences add nine bytes and the newline one, so 12 extra bytes avoid a second
    // allocation.
    out.reserve(line.size() + 12);
    out += "\x1b[";
    out += colour_code(level);
    out += 'm';
    out.append(line, 0, split);
    out += "\x1b[0m";
    out.append(line, split);
    out += '\n';
    return out;
}

// A second call reads the variable again but reuses the same logger, which is never destroyed
// because the log system keeps a pointer to it.
void init() {
    qev::log::set_max_level(parse_filter(std::getenv("QEV_LOG")));
    static StderrLogger& logger = *new StderrLogger;
    qev::log::set_logger(&logger);
}

}  // namespace qev_core::logging
