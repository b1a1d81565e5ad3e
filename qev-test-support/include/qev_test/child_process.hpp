// A program a test starts and stops: spawned with the test's environment
// plus the changes it names, its standard output and error appended to a
// file (or either stream on a pipe to this process), reaped on stop or
// destruction so no child outlives its test.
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

// The child's standard streams that come to this process on pipes: its input
// from `input_fd()`, its output to `output_fd()` (and `read_line`).
struct Pipes {
    bool input = false;
    bool output = false;
};

class ChildProcess {
  public:
    // Starts `args[0]` (a path) with `args`. Its standard error, and its
    // output unless piped, are appended to `output`; with an empty path they
    // stay this process's own, as does an input that is not piped. The error
    // names the program and the reason.
    static std::expected<ChildProcess, std::string> spawn(const std::vector<std::string>& args,
                                                          const std::vector<EnvChange>& env,
                                                          const std::filesystem::path& output,
                                                          Pipes pipes = {});

    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          status_(std::exchange(other.status_, std::nullopt)),
          input_(std::exchange(other.input_, -1)),
          output_(std::exchange(other.output_, -1)),
          buffered_(std::move(other.buffered_)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stops a child that still runs and closes the pipes.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // This process's ends of the pipes, -1 for a stream not piped. They stay
    // open after the child has stopped (what it wrote can still be read) and
    // close with this object.
    int input_fd() const { return input_; }
    int output_fd() const { return output_; }
    // The next line of the piped output, without its newline; nothing once
    // the output has ended; a failure when no whole line comes by `deadline`
    // or the output ends inside a line.
    std::expected<std::optional<std::string>, std::string> read_line(
        std::chrono::steady_clock::time_point deadline);
    // False once the child has exited and been reaped.
    bool running();
    // The wait status once the child has exited within `limit`; nothing while
    // it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // Sends `signal`, waits up to `grace` for the exit, then kills and reaps;
    // answers the wait status (also when the child had already exited).
    int stop(int signal, std::chrono::milliseconds grace = std::chrono::seconds(10));

  private:
    ChildProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
    void close_pipes();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

}  // namespace qev_test
