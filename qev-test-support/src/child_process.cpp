#include "qev_test/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace qev_test {

namespace {

// The inherited environment with `changes` applied, as NAME=value texts.
std::vector<std::string> environment_with(const std::vector<EnvChange>& changes) {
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

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::vector<std::string>& args,
                                                             const std::vector<EnvChange>& env,
                                                             const std::filesystem::path& output) {
    if (args.empty()) return std::unexpected("no program to start");
    std::vector<std::string> arg_texts = args;
    std::vector<std::string> env_texts = environment_with(env);
    std::vector<char*> argv = pointers(arg_texts);
    std::vector<char*> envp = pointers(env_texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::unexpected(args[0] + ": " + std::strerror(error));
    return ChildProcess(pid);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) stop(SIGKILL);
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop(SIGTERM);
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
            wait_exit(std::chrono::hours(1));
        }
    }
    pid_ = -1;
    return status_.value_or(-1);
}

}  // namespace qev_test
