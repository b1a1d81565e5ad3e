// Cold start to the first painted frame: each iteration starts a program
// with QEV_EXIT_AFTER_FIRST_FRAME=1 and times it from the exec to the line
// "first frame" on its standard output (the framework's main window writes
// it, and so does the baseline). Run under a display (Xvfb) and a session
// bus:
//
//   lirra_cold_start_bench [benchmark flags] [PROGRAM...]
//
// The baseline, the smallest libadwaita window, is always measured first,
// then the framework's launch of a window with one label; each PROGRAM (a
// path, started without arguments) after them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(30);
constexpr std::string_view kFirstFrame = "first frame\n";

// Seconds from the spawn to the marker line; negative when the program
// ended, failed to start or took longer than the limit.
double time_to_first_frame(const std::string& program, std::string& failure) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        failure = "pipe failed";
        return -1;
    }
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "QEV_EXIT_AFTER_FIRST_FRAME=", 27) != 0) env_text.emplace_back(*e);
    env_text.emplace_back("QEV_EXIT_AFTER_FIRST_FRAME=1");
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        failure = program + ": " + std::strerror(spawned);
        return -1;
    }

    std::string seen;
    double seconds = -1;
    while (seconds < 0) {
        const auto left = kLimit - (Clock::now() - start);
        if (left <= Clock::duration::zero()) {
            failure = program + ": no first frame within the limit";
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        if (::poll(&p, 1, ms) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            failure = program + ": ended before its first frame";
            break;
        }
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find(kFirstFrame) != std::string::npos)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    ::close(out[0]);
    // The program quits by itself after the frame; one that does not within
    // the limit is ended.
    int status = 0;
    const auto deadline = Clock::now() + kLimit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(2000);
    }
    return seconds;
}

void cold_start(benchmark::State& state, const std::string& program) {
    for (auto _ : state) {
        std::string failure;
        const double seconds = time_to_first_frame(program, failure);
        if (seconds < 0) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void register_program(const std::string& name, const std::string& program) {
    benchmark::RegisterBenchmark(("cold_start/" + name).c_str(),
                                 [program](benchmark::State& s) { cold_start(s, program); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_program("minimal_window", LIRRA_BENCH_MINIMAL_WINDOW);
    register_program("framework_window", LIRRA_BENCH_FRAMEWORK_WINDOW);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            benchmark::ReportUnrecognizedArguments(argc, argv);
            return 1;
        }
        const std::string path = argv[i];
        register_program(path.substr(path.find_last_of('/') + 1), path);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
