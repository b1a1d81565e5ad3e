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
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qev_test/child_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(30);
constexpr std::string_view kFirstFrame = "first frame";

// Seconds from the spawn to the marker line; negative when the program
// ended, failed to start or took longer than the limit.
double time_to_first_frame(const std::string& program, std::string& failure) {
    const auto start = Clock::now();
    auto child = qev_test::ChildProcess::spawn({program}, {{"QEV_EXIT_AFTER_FIRST_FRAME", "1"}}, {},
                                               {.output = true});
    if (!child) {
        failure = child.error();
        return -1;
    }
    double seconds = -1;
    while (seconds < 0) {
        auto line = child->read_line(start + kLimit);
        if (!line) {
            failure = program + ": no first frame within the limit (" + line.error() + ")";
            break;
        }
        if (!*line) {
            failure = program + ": ended before its first frame";
            break;
        }
        if (**line == kFirstFrame)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The program quits by itself after the frame; one that does not within
    // the limit is ended.
    child->wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(kLimit));
    child->stop(SIGKILL);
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
