// What the application's benchmarks share: the 50,000-station catalog the
// publisher would serve, written once into a temporary directory that goes
// with the value, the process's proportional set size, the "min" statistic
// beside Google Benchmark's own, and the run of the registered benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qev_test/temp_dir.hpp"
#include "tools/catalog_writer.hpp"

namespace lirra_bench {

namespace fs = std::filesystem;

inline constexpr size_t catalog_size = 50'000;

// A temporary directory with "stations.sqlite" and "manifest.json" of the
// generated catalog.
struct CatalogDir {
    qev_test::TempDir temp{"lirra-bench"};
    fs::path dir = temp.path();

    explicit CatalogDir(size_t stations = catalog_size) {
        // The generated rows go before anything is measured.
        const auto generated = qevapp::catalog_writer::generate_stations(stations);
        if (auto r = qevapp::catalog_writer::write_catalog(dir / "publisher", generated); !r)
            throw std::runtime_error(r.error());
    }

    fs::path database() const { return dir / "publisher" / "stations.sqlite"; }
    fs::path manifest() const { return dir / "publisher" / "manifest.json"; }
};

// A line of /proc/self/smaps_rollup ("Pss:", "Anonymous:"), or of another
// process's, in KiB; -1 when it cannot be read.
inline int64_t rollup_kib(std::string_view line, const std::string& process = "self") {
    std::ifstream in("/proc/" + process + "/smaps_rollup");
    std::string key;
    int64_t value = 0;
    while (in >> key) {
        if (key == line) {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

// The proportional set size, in KiB.
inline int64_t pss_kib(const std::string& process = "self") {
    return rollup_kib("Pss:", process);
}

// The smallest of the repetitions, for ComputeStatistics("min", min_of).
inline double min_of(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Runs the registered benchmarks, then `release` (the fixtures made on first
// use), before the thread's reactive runtime goes away; the exit status.
template <class Release>
int run_benchmarks(int argc, char** argv, Release release) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release();
    return 0;
}

}  // namespace lirra_bench
