// The catalog download and install, from a local publisher (the test server
// on 127.0.0.1):
// - app_download: the 50,000-station artifact fetched through the download
//   worker's path (streamed into the partial file, hashed chunk by chunk,
//   synced and closed), beside curl_sha256sum_sync: `curl -o`, `sha256sum`
//   and `sync` of the same file from the same server. Each iteration checks
//   the digest against the file the publisher serves.
// - install/<stations>: a whole catalog check over HTTP into an empty
//   listener database, an earlier copy of the same catalog in place (so the
//   old copy is kept, then removed, as in a real replacement). The time is
//   from the end of the download (Verifying) to the check's end: the file
//   check, the rename, the attach with its counts and the kept manifest.
//   `longest_poll_ms` is the longest single poll of the check on the calling
//   thread, which stands for the main thread: the stall the window sees. The
//   check runs on the main-thread executor over the test queue, each task the
//   queue runs timed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "bench/bench_support.hpp"
#include "catalog/catalog.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/reactive.hpp"
#include "qev_test/test_queue.hpp"
#include "sync/catalog_sync.hpp"
#include "sync/download.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string file_text(const lirra_bench::fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

struct Publisher {
    lirra_bench::CatalogDir files;
    std::string digest;
    uint64_t size = 0;
    qev_http_test::TestServer server;

    explicit Publisher(size_t stations) : files(stations) {
        std::string body = file_text(files.database());
        size = body.size();
        auto hashed = qevapp::catalog_writer::file_sha256(files.database());
        if (!hashed) throw std::runtime_error(hashed.error());
        digest = *hashed;
        server.respond("/stations.sqlite", 200, {{"Content-Type", "application/octet-stream"}},
                       std::move(body));
        server.respond("/manifest.json", 200, {{"Content-Type", "application/json"}},
                       file_text(files.manifest()));
    }
    std::string url() const { return server.url("/stations.sqlite"); }
    lirra_bench::fs::path target(std::string_view name) const { return files.dir / name; }
};

// By station count, made on first use.
std::map<size_t, std::unique_ptr<Publisher>> the_publishers;

Publisher& publisher(size_t stations = lirra_bench::catalog_size) {
    auto& slot = the_publishers[stations];
    if (!slot) slot = std::make_unique<Publisher>(stations);
    return *slot;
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

// The tools' way to the same end as the application's: the file fetched,
// hashed and on disk (the worker syncs its partial file before it is done).
void curl_sha256sum_sync(benchmark::State& state) {
    Publisher& p = publisher();
    const auto file = p.target("stations.sqlite.curl");
    const std::string command = fmt::format(
        "curl -sS -o '{0}' '{1}' && sha256sum '{0}' && sync '{0}'", file.string(), p.url());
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
            state.SkipWithError("curl, sha256sum or sync failed");
            return;
        }
    }
    finish(state, p);
}

// Points the data directory at a folder of its own for the scope.
class DataDir {
  public:
    explicit DataDir(const lirra_bench::fs::path& dir) {
        if (const char* old = std::getenv("QEV_DATA_DIR")) previous_ = old;
        ::setenv("QEV_DATA_DIR", dir.c_str(), 1);
    }
    ~DataDir() {
        if (previous_) {
            ::setenv("QEV_DATA_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("QEV_DATA_DIR");
        }
    }
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;

  private:
    std::optional<std::string> previous_;
};

void install(benchmark::State& state) {
    const auto stations = static_cast<size_t>(state.range(0));
    Publisher& p = publisher(stations);
    DataDir data(p.target("data"));
    qev_reactive::set_flush_scheduler([] { qev_reactive::flush_effects(); });
    double longest_poll = 0;
    for (auto _ : state) {
        const qev_reactive::OwnerKey owner = qev_reactive::create_root_owner();
        auto opened = qev_reactive::with_owner(
            owner, [] { return qevapp::Catalog::open(qev_persistence::StoreConfig{}); });
        if (!opened) {
            state.SkipWithError(opened.error().display().c_str());
            return;
        }
        qevapp::Catalog catalog = std::move(*opened);
        // Every poll of the check is timed: each one runs on the main thread
        // in the application. The first runs as the check is spawned, the
        // others as the queue's tasks.
        auto timed = [&](auto&& poll) {
            const auto start = Clock::now();
            poll();
            const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
            longest_poll = std::max(longest_poll, spent.count());
        };
        qev_test::TestQueue queue(
            [&](qev_reactive::MainTask task) {
                timed([&] { qev_core::run_posted_task(std::move(task)); });
            },
            qev_test::TestQueue::AfterEachTask::flush_effects);
        std::optional<Clock::time_point> verifying;
        qevapp::CatalogSync sync;
        qev_reactive::with_owner(owner, [&] {
            sync = qevapp::CatalogSync::create();
            // Effects run as the status is written: the moment it turns
            // Verifying the download is complete.
            qev_reactive::create_effect([&, status = sync.status] {
                if (!verifying && status.get().kind == qevapp::CatalogStatus::Kind::Verifying) {
                    verifying = Clock::now();
                }
            });
        });
        sync.base_url.set(p.server.url("/"));
        timed([&] { sync.check(catalog); });
        const bool ended =
            queue.run_until([&] { return !sync.busy.get_untracked(); }, std::chrono::seconds(600));
        const auto end = Clock::now();
        const qevapp::CatalogStatus last = sync.status.get_untracked();
        const int64_t attached = catalog.station_count.get_untracked();
        sync = {};
        catalog = {};
        qev_reactive::dispose_owner(owner);
        if (!ended || last.kind != qevapp::CatalogStatus::Kind::UpToDate || !verifying ||
            attached <= 0) {
            state.SkipWithError(("the check did not install: " + last.reason).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - *verifying).count());
    }
    qev_reactive::set_flush_scheduler({});
    state.counters["longest_poll_ms"] = longest_poll;
    state.SetLabel(fmt::format("{:.1f} MB", static_cast<double>(p.size) / 1e6));
}

// The application's path, then the tools, so that both halves of the pair
// run under the same load.
BENCHMARK(app_download)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", lirra_bench::min_of);
BENCHMARK(curl_sha256sum_sync)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", lirra_bench::min_of);
BENCHMARK(install)
    ->Arg(50'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->ComputeStatistics("min", lirra_bench::min_of);

}  // namespace

int main(int argc, char** argv) {
    return lirra_bench::run_benchmarks(argc, argv, [] { the_publishers.clear(); });
}
