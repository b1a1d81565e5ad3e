// The logging facade: a process-wide maximum level and logger slot, and
// macros that check the level before the message is formatted.
//
//   QEV_WARN("qev_core", "qev autodrive: id {} not found", id);
//
// Records logged before a logger is installed are dropped. Any thread may log.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace qev::log {

enum class Level : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
// A filter adds Off (0): nothing passes.
enum class LevelFilter : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
};

class Logger {
  public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void log(const Record& record) = 0;
    virtual void flush() = 0;
};

namespace detail {
extern std::atomic<uint8_t> max_level;
}

inline LevelFilter max_level() noexcept {
    return static_cast<LevelFilter>(detail::max_level.load(std::memory_order_relaxed));
}
void set_max_level(LevelFilter filter) noexcept;

// True when a record of this level passes the maximum level.
inline bool level_enabled(Level level) noexcept {
    return static_cast<uint8_t>(level) <= detail::max_level.load(std::memory_order_relaxed);
}

// Installs the process-wide logger once; later calls return false and keep
// the first. The logger must live for the rest of the process.
bool set_logger(Logger* logger) noexcept;
Logger* logger() noexcept;

// Hands a record to the installed logger (nothing when none is installed).
void dispatch(Level level, std::string_view target, std::string_view message) noexcept;

const char* level_name(Level level) noexcept;

}  // namespace qev::log

#define QEV_LOG_AT(lvl, target, ...)                                             \
    do {                                                                         \
        if (::qev::log::level_enabled(lvl) && ::qev::log::logger() != nullptr) { \
            ::qev::log::dispatch(lvl, target, ::fmt::format(__VA_ARGS__));       \
        }                                                                        \
    } while (0)

#define QEV_ERROR(target, ...) QEV_LOG_AT(::qev::log::Level::Error, target, __VA_ARGS__)
#define QEV_WARN(target, ...) QEV_LOG_AT(::qev::log::Level::Warn, target, __VA_ARGS__)
#define QEV_INFO(target, ...) QEV_LOG_AT(::qev::log::Level::Info, target, __VA_ARGS__)
#define QEV_DEBUG(target, ...) QEV_LOG_AT(::qev::log::Level::Debug, target, __VA_ARGS__)
#define QEV_TRACE(target, ...) QEV_LOG_AT(::qev::log::Level::Trace, target, __VA_ARGS__)
