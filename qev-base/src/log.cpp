/*
 * Keeps the process-wide logging state, a level limit and one logger pointer, both atomic, and
 * passes records to that logger. Until a logger is installed, `dispatch` drops what it gets. It
 * does not consult the level limit itself, only the logger's `enabled`.
 */
#include "qev/log.hpp"

namespace qev::log {

namespace detail {
std::atomic<uint8_t> max_level{static_cast<uint8_t>(LevelFilter::Info)};
}

namespace {
std::atomic<Logger*> installed{nullptr};
}

void set_max_level(LevelFilter filter) noexcept {
    detail::max_level.store(static_cast<uint8_t>(filter), std::memory_order_relaxed);
}

// The exchange succeeds only while the pointer is null, so the first logger stays and later calls
// return false. The logger is not owned here and must outlive its last use.
bool set_logger(Logger* l) noexcept {
    Logger* expected = nullptr;
    return installed.compare_exchange_strong(expected, l, std::memory_order_acq_rel);
}

Logger* logger() noexcept {
    return installed.load(std::memory_order_acquire);
}

void dispatch(Level level, std::string_view target, std::string_view message) noexcept {
    Logger* l = logger();
    if (l == nullptr) return;
    try {
        if (!l->enabled(level, target)) return;
        l->log(Record{level, target, message});
    } catch (...) {
        // Logging never fails its caller.
    }
}

const char* level_name(Level level) noexcept {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "INFO";
}

}  // namespace qev::log
