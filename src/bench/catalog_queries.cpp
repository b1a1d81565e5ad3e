// Station lists over a 50,000- and a 500,000-station catalog: each query
// through the live query path (a live query over the station query, run
// again each iteration: render, run through the container's driver, collect
// the keys, compare with the last result) beside the same rendered SQL run
// directly through sqlite3 on the same file, in the same process; and the
// attachment each start makes, with its summary counts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

#include "bench/bench_support.hpp"
#include "catalog/catalog.hpp"
#include "qev_persistence/container/query_expressions.hpp"
#include "qev_persistence/query/render.hpp"
#include "qev_persistence/sqlite_handles.hpp"

namespace {

namespace P = qev_persistence;
using qevapp::BrowseRoute;

struct Setup {
    lirra_bench::CatalogDir files;
    qevapp::Catalog catalog;
    qev_persistence::detail::ConnectionHandle raw;

    explicit Setup(size_t stations) : files(stations) {
        auto opened = qevapp::Catalog::open(P::StoreConfig{});
        if (!opened) throw std::runtime_error(opened.error().display());
        catalog = std::move(*opened);
        if (auto r = qevapp::attach_catalog(catalog, files.database()); !r) {
            throw std::runtime_error(r.error().display());
        }
        // The raw side: a connection of its own with the same file attached
        // under the same name, so the rendered SQL runs unchanged.
        sqlite3* db = nullptr;
        const int opened_raw = sqlite3_open(":memory:", &db);
        raw.reset(db);
        if (opened_raw != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        const std::string attach =
            "ATTACH DATABASE '" + P::attach_uri(files.database().string()) + "' AS catalog";
        if (sqlite3_exec(raw.get(), attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(raw.get()));
        }
    }
    ~Setup() {
        raw.reset();
        catalog = {};
    }
};

constexpr size_t large_catalog = 500'000;

// Made on first use, one per catalog size, and released by `main` before the
// thread's reactive runtime goes away.
std::map<size_t, std::unique_ptr<Setup>> the_setups;

Setup& setup(size_t stations) {
    auto& slot = the_setups[stations];
    if (!slot) slot = std::make_unique<Setup>(stations);
    return *slot;
}

BrowseRoute route_of(int which) {
    switch (which) {
        case 0:
            return BrowseRoute::search("r");
        case 1:
            return BrowseRoute::search("ro");
        case 2:
            return BrowseRoute::search("roc");
        case 3:
            return BrowseRoute::search("rock f");
        case 4:
            return BrowseRoute::search("radi");
        case 5:
            return BrowseRoute::search("classic");
        case 6:
            return BrowseRoute::top();
        default:
            return BrowseRoute::country("DE");
    }
}

const char* name_of(int which) {
    constexpr const char* names[] = {"search \"r\"",
                                     "search \"ro\"",
                                     "search \"roc\"",
                                     "search \"rock f\"",
                                     "search \"radi\"",
                                     "search \"classic\"",
                                     "top",
                                     "country DE"};
    return names[which];
}

void through_live_query(benchmark::State& state) {
    Setup& s = setup(static_cast<size_t>(state.range(1)));
    const BrowseRoute route = route_of(static_cast<int>(state.range(0)));
    auto live = P::live_query<qevapp::Station>(
        s.catalog.container,
        qevapp::station_query(route, s.catalog.answered_searches.get_untracked()));
    size_t rows = 0;
    for (auto _ : state) {
        live->refresh();
        rows = live->ids_untracked().size();
        benchmark::DoNotOptimize(rows);
    }
    if (s.catalog.container->last_error())
        state.SkipWithError(s.catalog.container->last_error()->c_str());
    state.SetLabel(fmt::format("{}, {} rows", name_of(static_cast<int>(state.range(0))), rows));
}

void raw_sqlite(benchmark::State& state) {
    Setup& s = setup(static_cast<size_t>(state.range(1)));
    const BrowseRoute route = route_of(static_cast<int>(state.range(0)));
    auto source = P::record_source(*s.catalog.container);
    auto rendered = P::render_row_query(
        "catalog.stations",
        qevapp::station_query(route, s.catalog.answered_searches.get_untracked()), *source);
    if (!rendered) {
        state.SkipWithError(rendered.error().message().c_str());
        return;
    }
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v2(s.raw.get(), rendered->sql.c_str(), -1, &prepared, nullptr);
    const qev_persistence::detail::StatementHandle statement(prepared);
    if (rc != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(s.raw.get()));
        return;
    }
    sqlite3_stmt* stmt = statement.get();
    size_t rows = 0;
    std::vector<uint64_t> ids;
    for (auto _ : state) {
        sqlite3_reset(stmt);
        for (size_t i = 0; i < rendered->binds.size(); ++i) {
            const P::Value& v = rendered->binds[i];
            const int at = static_cast<int>(i) + 1;
            if (const auto* n = v.if_int()) {
                sqlite3_bind_int64(stmt, at, *n);
            } else if (const auto* t = v.if_text()) {
                sqlite3_bind_text(stmt, at, t->data(), static_cast<int>(t->size()),
                                  SQLITE_TRANSIENT);
            }
        }
        ids.clear();
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.push_back(static_cast<uint64_t>(sqlite3_column_int64(stmt, 0)));
        rows = ids.size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(fmt::format("{}, {} rows", name_of(static_cast<int>(state.range(0))), rows));
}

// The attachment of a start: attach the installed file and publish its
// summary counts, as `attach_catalog` does once per start.
void attach(benchmark::State& state) {
    Setup& s = setup(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (auto r = qevapp::attach_catalog(s.catalog, s.files.database()); !r) {
            state.SkipWithError(r.error().display().c_str());
            return;
        }
    }
    state.SetLabel(fmt::format("{} stations", s.catalog.station_count.get_untracked()));
}

// Each query through the live query, then the same SQL raw, so that both
// halves of a pair run under the same load; on the large catalog the
// searches only.
const bool registered = [] {
    for (size_t stations : {lirra_bench::catalog_size, large_catalog}) {
        benchmark::RegisterBenchmark(fmt::format("attach/{}", stations).c_str(), attach)
            ->Arg(static_cast<int64_t>(stations))
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", lirra_bench::min_of);
        for (int i = 0; i < 8; ++i) {
            if (stations == large_catalog && i > 5) continue;
            for (auto [prefix, run] : {std::pair{"live_query", &through_live_query},
                                       std::pair{"raw_sqlite", &raw_sqlite}}) {
                benchmark::RegisterBenchmark(
                    fmt::format("{}/{}/{}", prefix, stations, name_of(i)).c_str(), run)
                    ->Args({i, static_cast<int64_t>(stations)})
                    ->Unit(benchmark::kMillisecond)
                    ->ComputeStatistics("min", lirra_bench::min_of);
            }
        }
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) {
    return lirra_bench::run_benchmarks(argc, argv, [] { the_setups.clear(); });
}
