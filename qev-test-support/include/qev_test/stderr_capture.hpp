// Test helpers: capture what the process writes to standard error, and set
// environment variables for the length of a scope.
#pragma once

#include <optional>
#include <string>

namespace qev_test {

// Redirects file descriptor 2 to a temporary file until `take` or destruction.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns everything written meanwhile.
    std::string take();

  private:
    int saved_fd_ = -1;
    int file_fd_ = -1;
    std::string path_;
    std::optional<std::string> taken_;
};

// Sets (or with nullptr unsets) one variable; the old value returns at scope end.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace qev_test
