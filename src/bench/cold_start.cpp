// Cold start to the first painted frame and to the first frame that shows
// station rows: each run starts a program with QEV_EXIT_AFTER_FIRST_FRAME
// and QEV_HOLD_AFTER_FIRST_FRAME and times it from the exec to the lines on
// its standard output: "first frame" (the framework's main window writes it,
// and so does the baseline) and, for the program itself, "first frame with
// rows" (the first painted frame in which a list shows a row inside the
// window). After its last line the program stops itself; its proportional
// set size is read then, and it is ended. Run under a display (Xvfb) and a
// session bus:
//
//   lirra_cold_start_bench [--rounds N] [PROGRAM...]
//
// The programs: the baseline (the smallest libadwaita window, at the
// program's 1100x700), the framework's launch of a window with one label,
// the program itself with a private home whose installed catalog has 300,
// 50,000 and 500,000 stations (and 500,000 as an older writer wrote them,
// without stored counts: the first start counts them, later ones read the
// counts it kept), and each PROGRAM (a path, started without arguments,
// timed to its first frame). A round starts every program once, each round
// one place further along the list, so that load changes and the wake-up
// after the previous round's kill reach all of them alike; the table gives
// each program's minimum and median over the rounds for each marker, its
// minimum against the baseline's minimum first frame and its median against
// the baseline's median, the median PSS at the last marker against the
// baseline's, and the lowest and highest one-minute load average seen at
// its starts (other work on the machine moves every figure).
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.hpp"
#include "qev_test/child_process.hpp"
#include "qev_test/temp_dir.hpp"
#include "tools/catalog_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(60);
constexpr std::string_view kFirstFrame = "first frame";
constexpr std::string_view kFirstRowsFrame = "first frame with rows";

struct Program {
    std::string name;
    std::string path;
    std::vector<qev_test::EnvChange> env;
    // Timed to the first frame with rows too.
    bool rows = false;
    std::vector<double> first_frame;
    std::vector<double> rows_frame;
    std::vector<double> pss_mib;
    std::vector<double> load;  // the one-minute load average at each start
};

// The one-minute load average, or nothing when it cannot be read.
std::optional<double> load_average() {
    std::ifstream in("/proc/loadavg");
    std::string text;
    if (!(in >> text)) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// The state letter of /proc/PID/stat ('T' once stopped), or 0.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

// One run: the seconds from the spawn to each marker line and the PSS once
// the program holds still after its last one, kept in `program`; false when
// it ended, failed to start or took longer than the limit (`failure` says
// which).
bool run_once(Program& program, std::string& failure) {
    std::vector<qev_test::EnvChange> env = program.env;
    env.push_back({"QEV_EXIT_AFTER_FIRST_FRAME", program.rows ? "rows" : "1"});
    env.push_back({"QEV_HOLD_AFTER_FIRST_FRAME", "1"});
    const std::optional<double> load = load_average();
    const auto start = Clock::now();
    const auto deadline = start + kLimit;
    auto child = qev_test::ChildProcess::spawn({program.path}, env, {}, {.output = true});
    if (!child) {
        failure = child.error();
        return false;
    }
    std::optional<double> first, rows;
    bool ok = false;
    while (true) {
        auto line = child->read_line(deadline);
        if (!line) {
            failure = program.name + ": no marker within the limit (" + line.error() + ")";
            break;
        }
        if (!*line) {
            failure = program.name + ": ended before its last marker";
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (**line == kFirstFrame) first = seconds;
        if (**line == kFirstRowsFrame) rows = seconds;
        if (first && (rows || !program.rows)) {
            ok = true;
            break;
        }
    }
    if (ok) {
        // The line comes just before the program stops itself.
        while (process_state(child->pid()) != 'T' && Clock::now() < deadline)
            std::this_thread::yield();
        const int64_t pss = lirra_bench::pss_kib(std::to_string(child->pid()));
        program.first_frame.push_back(*first);
        if (rows) program.rows_frame.push_back(*rows);
        program.pss_mib.push_back(static_cast<double>(pss) / 1024.0);
        if (load) program.load.push_back(*load);
    }
    child->stop(SIGKILL);
    return ok;
}

// A private home for the program whose data directory holds an installed
// catalog of `stations` generated stations, with the publisher's copy as
// its source, so that the start's check finds it current.
class LirraHome {
  public:
    explicit LirraHome(size_t stations, qevapp::catalog_writer::Summary summary =
                                            qevapp::catalog_writer::Summary::Stored) {
        const fs::path publisher = dir_ / "publisher";
        const auto generated = qevapp::catalog_writer::generate_stations(stations);
        qevapp::catalog_writer::WriteOptions options;
        options.summary = summary;
        if (auto r = qevapp::catalog_writer::write_catalog(publisher, generated, options); !r)
            throw std::runtime_error(r.error());
        // Where the program keeps its copy: the data directory's "qev-db"
        // (QEV_DATA_DIR points at `data_dir()`). A copy anywhere else is not
        // found, and the first start would install the publisher's instead.
        const fs::path installed = data_dir() / "qev-db" / "lirra-catalog";
        fs::create_directories(installed);
        fs::copy_file(publisher / "stations.sqlite", installed / "stations.sqlite");
        fs::copy_file(publisher / "manifest.json", installed / "manifest.json");
    }

    std::vector<qev_test::EnvChange> env() const {
        const fs::path home = dir_ / "home";
        return {
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_STATE_HOME", (home / "state").string()},
            {"QEV_DATA_DIR", data_dir().string()},
            {"LIRRA_CATALOG_URL", "file://" + (dir_ / "publisher").string()},
        };
    }

  private:
    fs::path data_dir() const { return dir_ / "home" / "data" / "lirra"; }
    qev_test::TempDir temp_{"lirra-cold-start"};
    fs::path dir_ = temp_.path();
};

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    size_t rounds = 10;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), rounds);
            if (ec != std::errc() || end != value.data() + value.size() || rounds == 0) {
                fmt::print(stderr, "--rounds needs a whole number above 0\n");
                return 1;
            }
        } else if (arg.starts_with("-")) {
            fmt::print(stderr, "usage: lirra_cold_start_bench [--rounds N] [PROGRAM...]\n");
            return 1;
        } else {
            extra.emplace_back(arg);
        }
    }
    // The homes go before anything is measured.
    std::vector<std::unique_ptr<LirraHome>> homes;
    std::vector<Program> programs{{"minimal_window", LIRRA_BENCH_MINIMAL_WINDOW, {}},
                                  {"framework_window", LIRRA_BENCH_FRAMEWORK_WINDOW, {}}};
    for (size_t stations : {300, 50'000, 500'000}) {
        homes.push_back(std::make_unique<LirraHome>(stations));
        programs.push_back(
            {fmt::format("lirra/{}", stations), LIRRA_BENCH_PROGRAM, homes.back()->env(), true});
    }
    homes.push_back(std::make_unique<LirraHome>(500'000, qevapp::catalog_writer::Summary::Omitted));
    programs.push_back({"lirra/500000-older", LIRRA_BENCH_PROGRAM, homes.back()->env(), true});
    for (const std::string& path : extra)
        programs.push_back({path.substr(path.find_last_of('/') + 1), path, {}});

    for (size_t round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < programs.size(); ++i) {
            Program& program = programs[(round + i) % programs.size()];
            std::string failure;
            if (!run_once(program, failure)) {
                fmt::print(stderr, "{}\n", failure);
                return 1;
            }
        }
    }
    const auto min_of = [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    };
    const double baseline_min = min_of(programs.front().first_frame);
    const double baseline = median_of(programs.front().first_frame);
    const double baseline_pss = median_of(programs.front().pss_mib);
    fmt::print("{:<18} {:>4} | {:>33} | {:>33} | {:>15} | {:>11}\n", "", "", "first frame",
               "first frame with rows", "PSS at the last", "load");
    fmt::print(
        "{:<18} {:>4} | {:>8} {:>8} {:>7} {:>7} | {:>8} {:>8} {:>7} {:>7} | {:>7} {:>7} | {:>5} "
        "{:>5}\n",
        "program", "runs", "min ms", "med ms", "min/min", "med/med", "min ms", "med ms", "min/min",
        "med/med", "med MiB", "x min", "low", "high");
    const auto columns = [&](const std::vector<double>& seconds) {
        if (seconds.empty()) return fmt::format("{:>8} {:>8} {:>7} {:>7}", "-", "-", "-", "-");
        return fmt::format("{:>8.1f} {:>8.1f} {:>7.2f} {:>7.2f}", min_of(seconds) * 1000.0,
                           median_of(seconds) * 1000.0, min_of(seconds) / baseline_min,
                           median_of(seconds) / baseline);
    };
    for (const Program& program : programs) {
        const double pss = median_of(program.pss_mib);
        const auto [low, high] = std::minmax_element(program.load.begin(), program.load.end());
        const bool loaded = !program.load.empty();
        fmt::print("{:<18} {:>4} | {} | {} | {:>7.1f} {:>7.2f} | {:>5.1f} {:>5.1f}\n", program.name,
                   program.first_frame.size(), columns(program.first_frame),
                   columns(program.rows_frame), pss, pss / baseline_pss, loaded ? *low : 0.0,
                   loaded ? *high : 0.0);
    }
    return 0;
}
