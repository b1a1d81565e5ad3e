// A program a test starts and stops: spawned with the test's environment
// plus the changes it names, its standard output and error appended to a
// file, reaped on stop or destruction so no child outlives its test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qev_test {

// One change to the inherited environment: a value sets the variable,
// nothing removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

class ChildProcess {
  public:
    // Starts `args[0]` (a path) with `args`. The error names the program and
    // the reason.
    static std::expected<ChildProcess, std::string> spawn(const std::vector<std::string>& args,
                                                          const std::vector<EnvChange>& env,
                                                          const std::filesystem::path& output);

    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stops a child that still runs.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // False once the child has exited and been reaped.
    bool running();
    // The wait status once the child has exited within `limit`; nothing while
    // it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // Sends `signal`, waits up to `grace` for the exit, then kills and reaps;
    // answers the wait status (also when the child had already exited).
    int stop(int signal, std::chrono::milliseconds grace = std::chrono::seconds(10));

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace qev_test
