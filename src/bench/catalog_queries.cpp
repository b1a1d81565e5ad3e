// Station lists over a 50,000- and a 500,000-station catalog: each query
// through the live query path (a live query over the station query, run
// again each iteration: render, run through the container's driver, collect
// the keys, compare with the last result) beside the same rendered SQL run
// directly through sqlite3 on the same file, in the same process; every
// one-word search of a listener's typing, with and without the stored order
// of its answers; and the attachment each start makes, with its summary
// counts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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

// The texts a listener's keys put into the search field while typing a few
// words and erasing them again: every prefix of each word, from its first
// letter (an erased letter gives the shorter prefix again).
std::vector<std::string> typed_texts() {
    std::vector<std::string> out;
    for (std::string_view word : {"radio", "rock", "jazz",  "classic", "news",    "music", "pop",
                                  "love",  "sky",  "metal", "country", "talk",    "dance", "hits",
                                  "fm",    "bbc",  "zen",   "kiss",    "antenne", "wave"}) {
        for (size_t n = 1; n <= word.size(); ++n) out.emplace_back(word.substr(0, n));
    }
    return out;
}

// Every typed text in turn through one live query, as the search page hands
// each new text's query to its live query: the answers as attached, or (1)
// the same catalog read as one whose answers are unordered, which ranks the
// answered stations.
// Counters: the median, 95th percentile and maximum over the texts, in ms.
void one_word_searches(benchmark::State& state) {
    Setup& s = setup(static_cast<size_t>(state.range(1)));
    qevapp::AnsweredSearches answered = s.catalog.answered_searches.get_untracked();
    if (state.range(0) == 1) answered.in_list_order = false;
    const std::vector<std::string> texts = typed_texts();
    auto live = P::live_query<qevapp::Station>(s.catalog.container,
                                               qevapp::station_query(BrowseRoute::top()));
    std::vector<double> times;
    size_t rows = 0;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            const auto start = std::chrono::steady_clock::now();
            live->set_query(qevapp::station_query(BrowseRoute::search(text), answered));
            rows += live->ids_untracked().size();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    benchmark::DoNotOptimize(rows);
    if (s.catalog.container->last_error())
        state.SkipWithError(s.catalog.container->last_error()->c_str());
    std::ranges::sort(times);
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1,
                              static_cast<size_t>(q * static_cast<double>(times.size())))];
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = times.back();
    state.SetLabel(fmt::format("{} texts, {}", texts.size(),
                               state.range(0) == 1 ? "unordered answers" : "answers as stored"));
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
        for (int64_t form : {0, 1}) {
            benchmark::RegisterBenchmark(fmt::format("one_word_searches/{}/{}", stations,
                                                     form == 0 ? "as_stored" : "unordered")
                                             .c_str(),
                                         one_word_searches)
                ->Args({form, static_cast<int64_t>(stations)})
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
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
