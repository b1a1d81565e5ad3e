/*
 * Starts a child program with posix_spawn, talks to it through optional pipes and reaps it. A
 * successful spawn hands the pid and the parent's pipe ends to a ChildProcess, which owns them
 * until they are taken by move assignment. Bytes read past one line stay buffered for the next
 * call. All waiting goes through one polling function that stores the exit status, so a reaped pid
 * is neither waited for nor signalled again.
 */
#include "qev_test/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace qev_test {

namespace {

// The inherited environment with `changes` applied, as NAME=value texts.
std::vector<std::string> environment_with(const std::vector<EnvChange>& changes) {
    // The map leaves one value per name, so a change replaces the inherited entry instead of
    // standing beside it. Only the first equals sign splits: A=b=c gives the name A and the value
    // b=c. An entry without the sign is dropped.
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) vars[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into the strings' own buffers, so `texts` must outlive the result and stay
// unchanged. The closing null ends the list, as posix_spawn expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::vector<std::string>& args,
                                                             const std::vector<EnvChange>& env,
                                                             const std::filesystem::path& output,
                                                             Pipes pipes) {
    if (args.empty()) return std::unexpected("no program to start");
    std::vector<std::string> arg_texts = args;
    std::vector<std::string> env_texts = environment_with(env);
    std::vector<char*> argv = pointers(arg_texts);
    std::vector<char*> envp = pointers(env_texts);
    // [0] the child's input, [1] its output: each the read and write end.
    int fds[2][2] = {{-1, -1}, {-1, -1}};
    auto close_all = [&] {
        for (auto& pair : fds)
            for (int& fd : pair)
                if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    for (int stream : {0, 1}) {
        if (!(stream == 0 ? pipes.input : pipes.output)) continue;
        // O_CLOEXEC keeps the raw ends out of the started program, which gets just the dup2 copies
        // on 0 and 1. A write end left open elsewhere would keep read_line from seeing the end of
        // file.
        if (::pipe2(fds[stream], O_CLOEXEC) != 0) {
            const int error = errno;
            close_all();
            return std::unexpected(args[0] + ": pipe: " + std::strerror(error));
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is opened first so that standard output can be duplicated from it, and both
    // append through one open file.
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (!pipes.output) posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    if (pipes.input) posix_spawn_file_actions_adddup2(&actions, fds[0][0], STDIN_FILENO);
    if (pipes.output) posix_spawn_file_actions_adddup2(&actions, fds[1][1], STDOUT_FILENO);
    pid_t pid = -1;
    // argv[0] is taken as a path, without a PATH search. The error is the return value, not errno.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        close_all();
        return std::unexpected(args[0] + ": " + std::strerror(error));
    }
    // The child's ends are its own now.
    for (int* fd : {&fds[0][0], &fds[1][1]})
        if (*fd >= 0) ::close(std::exchange(*fd, -1));
    return ChildProcess(pid, fds[0][1], fds[1][0]);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) stop(SIGKILL);
        close_pipes();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        input_ = std::exchange(other.input_, -1);
        output_ = std::exchange(other.output_, -1);
        buffered_ = std::move(other.buffered_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop(SIGTERM);
    close_pipes();
}

void ChildProcess::close_pipes() {
    for (int* fd : {&input_, &output_})
        if (*fd >= 0) ::close(std::exchange(*fd, -1));
    buffered_.clear();
}

std::expected<std::optional<std::string>, std::string> ChildProcess::read_line(
    std::chrono::steady_clock::time_point deadline) {
    if (output_ < 0) return std::unexpected("the output is not piped");
    for (;;) {
        // Buffered lines come before the deadline check, so a line already read is returned even
        // when time is up.
        if (const size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        // Rounding up matters: 0.4 ms left becomes 1, where truncation would give 0 and report the
        // deadline too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return std::unexpected("no line before the deadline");
        pollfd ready{output_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR)
            return std::unexpected(std::string("poll: ") + std::strerror(errno));
        if (polled <= 0) continue;
        char chunk[256];
        const ssize_t got = ::read(output_, chunk, sizeof chunk);
        if (got < 0 && errno != EINTR)
            return std::unexpected(std::string("read: ") + std::strerror(errno));
        // At end of file an empty buffer means a normal end, and leftover bytes without a newline
        // are an error.
        if (got == 0) {
            if (!buffered_.empty()) return std::unexpected("a cut line: \"" + buffered_ + "\"");
            return std::nullopt;
        }
        if (got > 0) buffered_.append(chunk, static_cast<size_t>(got));
    }
}

bool ChildProcess::running() {
    return !wait_exit(std::chrono::milliseconds(0));
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        // A waitpid error other than EINTR is stored as -1, which ends the waiting. Otherwise this
        // is the raw wait status: exit code 3 reads as 768 on Linux.
        if (reaped == pid_ || (reaped < 0 && errno != EINTR)) {
            status_ = reaped == pid_ ? status : -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ChildProcess::stop(int signal, std::chrono::milliseconds grace) {
    if (pid_ > 0 && !wait_exit(std::chrono::milliseconds(0))) {
        ::kill(pid_, signal);
        if (!wait_exit(grace)) {
            ::kill(pid_, SIGKILL);
            // The hour is only an upper bound, since wait_exit returns at the first poll that
            // reaps the child.
            wait_exit(std::chrono::hours(1));
        }
    }
    // Without this, a later stop could signal another process that was given the same pid.
    pid_ = -1;
    return status_.value_or(-1);
}

}  // namespace qev_test
