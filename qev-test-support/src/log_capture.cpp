// The recording logger behind LogCapture.
#include "qev_test/log_capture.hpp"

#include <atomic>
#include <mutex>

#include "qev/panic.hpp"

namespace qev_test {
namespace {

// Holds what the current LogCapture sees. The mutex guards records_, while active_ is atomic
// because enabled() reads it without the lock.
class RecordingLogger final : public qev::log::Logger {
  public:
    bool enabled(qev::log::Level, std::string_view) const override { return active_; }
    void log(const qev::log::Record& r) override {
        std::lock_guard lock(mutex_);
        // Tested again under the mutex: the destructor of LogCapture turns active_ off and clears
        // the records in one locked step, so a thread that got true from enabled() just before
        // cannot add a record after the capture's end.
        if (active_) records_.push_back({r.level, std::string(r.target), std::string(r.message)});
    }
    void flush() override {}

    std::mutex mutex_;
    std::vector<LoggedRecord> records_;
    std::atomic<bool> active_{false};
};

// The recorder is never deleted, so the pointer given to set_logger stays valid until the process
// ends. Registration is tried once, on the first call; a refusal is fatal unless the slot already
// holds this recorder.
RecordingLogger& recorder() {
    static RecordingLogger& logger = *new RecordingLogger;
    static const bool installed = qev::log::set_logger(&logger);
    if (!installed && qev::log::logger() != &logger) {
        qev::panic("qev_test: LogCapture needs the process logger slot, which is already taken");
    }
    return logger;
}

}  // namespace

LogCapture::LogCapture() : previous_(qev::log::max_level()) {
    RecordingLogger& r = recorder();
    std::lock_guard lock(r.mutex_);
    r.records_.clear();
    r.active_ = true;
    qev::log::set_max_level(qev::log::LevelFilter::Trace);
}

LogCapture::~LogCapture() {
    RecordingLogger& r = recorder();
    {
        std::lock_guard lock(r.mutex_);
        r.active_ = false;
        r.records_.clear();
    }
    qev::log::set_max_level(previous_);
}

std::vector<LoggedRecord> LogCapture::records() const {
    RecordingLogger& r = recorder();
    std::lock_guard lock(r.mutex_);
    return r.records_;
}

std::vector<std::string> LogCapture::messages(const std::string& target) const {
    std::vector<std::string> out;
    // records() returns a copy, so the loop runs without the mutex.
    for (const LoggedRecord& rec : records()) {
        if (rec.target == target) out.push_back(rec.message);
    }
    return out;
}

void LogCapture::clear() {
    RecordingLogger& r = recorder();
    std::lock_guard lock(r.mutex_);
    r.records_.clear();
}

}  // namespace qev_test
