// The catalog download: the 50,000-station artifact served by a local
// publisher (the test server on 127.0.0.1) fetched through the
// application's download worker path (streamed into the partial file,
// hashed chunk by chunk, synced and closed) beside `curl -o` followed by
// `sha256sum` of the same file from the same server. Each iteration checks
// the digest against the file the publisher serves.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "bench/bench_support.hpp"
#include "qev_http_test/test_server.hpp"
#include "sync/download.hpp"

namespace {

struct Publisher {
    lirra_bench::CatalogDir files;
    std::string digest;
    uint64_t size = 0;
    qev_http_test::TestServer server;

    Publisher() {
        std::ifstream in(files.database(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string body = std::move(bytes).str();
        size = body.size();
        auto hashed = qevapp::catalog_writer::file_sha256(files.database());
        if (!hashed) throw std::runtime_error(hashed.error());
        digest = *hashed;
        server.respond("/stations.sqlite", 200, {{"Content-Type", "application/octet-stream"}},
                       std::move(body));
    }
    std::string url() const { return server.url("/stations.sqlite"); }
    lirra_bench::fs::path target(std::string_view name) const { return files.dir / name; }
};

std::unique_ptr<Publisher> the_publisher;

Publisher& publisher() {
    if (!the_publisher) the_publisher = std::make_unique<Publisher>();
    return *the_publisher;
}

void finish(benchmark::State& state, const Publisher& p) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size));
    state.SetLabel(fmt::format("{:.1f} MB", static_cast<double>(p.size) / 1e6));
}

void app_download(benchmark::State& state) {
    Publisher& p = publisher();
    const auto partial = p.target("stations.sqlite.partial");
    for (auto _ : state) {
        auto progress = std::make_shared<qevapp::DownloadState>(p.size);
        qevapp::download_artifact(p.url(), partial, progress);
        const qevapp::DownloadProgress outcome = progress->snapshot();
        if (outcome.phase != qevapp::DownloadPhase::Done || outcome.digest != p.digest) {
            state.SkipWithError(("download failed: " + outcome.failure).c_str());
            return;
        }
    }
    finish(state, p);
}

void curl_and_sha256sum(benchmark::State& state) {
    Publisher& p = publisher();
    const auto file = p.target("stations.sqlite.curl");
    const std::string command = fmt::format("curl -sS -o '{}' '{}' && sha256sum '{}'",
                                            file.string(), p.url(), file.string());
    for (auto _ : state) {
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr) {
            state.SkipWithError("popen failed");
            return;
        }
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, out) != nullptr;
        const int status = ::pclose(out);
        if (!read || status != 0 || std::string_view(line).substr(0, 64) != p.digest) {
            state.SkipWithError("curl or sha256sum failed");
            return;
        }
    }
    finish(state, p);
}

// The application's path, then the tools, so that both halves of the pair
// run under the same load.
BENCHMARK(app_download)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", lirra_bench::min_of);
BENCHMARK(curl_and_sha256sum)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", lirra_bench::min_of);

}  // namespace

int main(int argc, char** argv) {
    return lirra_bench::run_benchmarks(argc, argv, [] { the_publisher.reset(); });
}
