// Records log records for the length of a scope.
//
// The first capture installs a recording logger for the rest of the process
// (a process has one logger slot); a capture raises the maximum level to
// trace while it lives and restores the previous level afterwards. Records
// from every thread are kept.
#pragma once

#include <string>
#include <vector>

#include "qev/log.hpp"

namespace qev_test {

struct LoggedRecord {
    qev::log::Level level;
    std::string target;
    std::string message;
    friend bool operator==(const LoggedRecord&, const LoggedRecord&) = default;
};

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedRecord> records() const;
    // The messages logged at this target, in order.
    std::vector<std::string> messages(const std::string& target) const;
    void clear();

  private:
    qev::log::LevelFilter previous_;
};

}  // namespace qev_test
