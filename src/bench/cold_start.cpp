// Cold start to the first painted frame: each run starts a program with
// QEV_EXIT_AFTER_FIRST_FRAME=1 and times it from the exec to the line
// "first frame" on its standard output (the framework's main window writes
// it, and so does the baseline). Run under a display (Xvfb) and a session
// bus:
//
//   lirra_cold_start_bench [--rounds N] [PROGRAM...]
//
// The programs: the baseline (the smallest libadwaita window, at the
// program's 1100x700), the framework's launch of a window with one label,
// the program itself with a private home whose installed catalog has 300,
// 50,000 and 500,000 stations (and 500,000 as an older writer wrote them,
// without stored counts: the first start counts them, later ones read the
// counts it kept), and each PROGRAM (a path, started without
// arguments). A round starts every program once, in that order, so that
// load changes reach all of them alike; the table gives each program's
// minimum and median over the rounds and its median against the baseline's.
// The marker is the first painted frame, whether or not the program's
// station list has rows in it yet.
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qev_test/child_process.hpp"
#include "tools/catalog_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(60);
constexpr std::string_view kFirstFrame = "first frame";

struct Program {
    std::string name;
    std::string path;
    std::vector<qev_test::EnvChange> env;
    std::vector<double> seconds;
};

// Seconds from the spawn to the marker line; nothing when the program ended,
// failed to start or took longer than the limit (`failure` says which).
std::optional<double> time_to_first_frame(const Program& program, std::string& failure) {
    std::vector<qev_test::EnvChange> env = program.env;
    env.push_back({"QEV_EXIT_AFTER_FIRST_FRAME", "1"});
    const auto start = Clock::now();
    auto child = qev_test::ChildProcess::spawn({program.path}, env, {}, {.output = true});
    if (!child) {
        failure = child.error();
        return std::nullopt;
    }
    std::optional<double> seconds;
    while (!seconds) {
        auto line = child->read_line(start + kLimit);
        if (!line) {
            failure = program.name + ": no first frame within the limit (" + line.error() + ")";
            break;
        }
        if (!*line) {
            failure = program.name + ": ended before its first frame";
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

// A private home for the program whose data directory holds an installed
// catalog of `stations` generated stations, with the publisher's copy as
// its source, so that the start's check finds it current.
class LirraHome {
  public:
    explicit LirraHome(size_t stations, qevapp::catalog_writer::Summary summary =
                                            qevapp::catalog_writer::Summary::Stored) {
        std::string pattern = (fs::temp_directory_path() / "lirra-cold-start-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        const fs::path publisher = dir_ / "publisher";
        const auto generated = qevapp::catalog_writer::generate_stations(stations);
        qevapp::catalog_writer::WriteOptions options;
        options.summary = summary;
        if (auto r = qevapp::catalog_writer::write_catalog(publisher, generated, options); !r)
            throw std::runtime_error(r.error());
        const fs::path installed = data_dir() / "lirra-catalog";
        fs::create_directories(installed);
        fs::copy_file(publisher / "stations.sqlite", installed / "stations.sqlite");
        fs::copy_file(publisher / "manifest.json", installed / "manifest.json");
    }
    ~LirraHome() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    LirraHome(const LirraHome&) = delete;
    LirraHome& operator=(const LirraHome&) = delete;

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
    fs::path dir_;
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
    std::vector<Program> programs{{"minimal_window", LIRRA_BENCH_MINIMAL_WINDOW, {}, {}},
                                  {"framework_window", LIRRA_BENCH_FRAMEWORK_WINDOW, {}, {}}};
    for (size_t stations : {300, 50'000, 500'000}) {
        homes.push_back(std::make_unique<LirraHome>(stations));
        programs.push_back({fmt::format("lirra/{}", stations), LIRRA_BENCH_PROGRAM,
                            homes.back()->env(), {}});
    }
    homes.push_back(std::make_unique<LirraHome>(500'000, qevapp::catalog_writer::Summary::Omitted));
    programs.push_back({"lirra/500000-older", LIRRA_BENCH_PROGRAM, homes.back()->env(), {}});
    for (const std::string& path : extra)
        programs.push_back({path.substr(path.find_last_of('/') + 1), path, {}, {}});

    for (size_t round = 0; round < rounds; ++round) {
        for (Program& program : programs) {
            std::string failure;
            const auto seconds = time_to_first_frame(program, failure);
            if (!seconds) {
                fmt::print(stderr, "{}\n", failure);
                return 1;
            }
            program.seconds.push_back(*seconds);
        }
    }
    const double baseline = median_of(programs.front().seconds);
    fmt::print("{:<20} {:>6} {:>10} {:>10} {:>10}\n", "program", "runs", "min ms", "median ms",
               "x minimal");
    for (const Program& program : programs) {
        const double median = median_of(program.seconds);
        fmt::print("{:<20} {:>6} {:>10.1f} {:>10.1f} {:>10.2f}\n", program.name,
                   program.seconds.size(),
                   *std::min_element(program.seconds.begin(), program.seconds.end()) * 1000.0,
                   median * 1000.0, median / baseline);
    }
    return 0;
}
