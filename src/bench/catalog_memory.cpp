// The memory the attached 50,000-station catalog costs: the process's
// proportional set size with the listener's store open and no catalog,
// then with the catalog attached the way the application attaches it
// (counted and published) and its Top list and a search run through live
// queries, as the first page shows them. Each repetition opens a new store;
// the counters are in KiB and "ratio" is with / without.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bench/bench_support.hpp"
#include "catalog/catalog.hpp"
#include "qev_persistence/live/live_query.hpp"
#include "qev_reactive/owner.hpp"

namespace {

namespace P = qev_persistence;

std::unique_ptr<lirra_bench::CatalogDir> the_files;

int64_t settled_pss() {
    ::malloc_trim(0);
    return lirra_bench::pss_kib();
}

void catalog_pss(benchmark::State& state) {
    if (!the_files) the_files = std::make_unique<lirra_bench::CatalogDir>();
    int64_t without = 0, with = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const qev_reactive::OwnerKey owner = qev_reactive::create_child_owner();
        qev_reactive::with_owner(owner, [&] {
            auto opened = qevapp::Catalog::open(P::StoreConfig{});
            if (!opened) throw std::runtime_error(opened.error().display());
            qevapp::Catalog catalog = std::move(*opened);
            without = settled_pss();
            if (auto r = qevapp::attach_catalog(catalog, the_files->database()); !r)
                throw std::runtime_error(r.error().display());
            auto top = P::live_query<qevapp::Station>(
                catalog.container, qevapp::station_query(qevapp::BrowseRoute::top()));
            auto search = P::live_query<qevapp::Station>(
                catalog.container, qevapp::station_query(qevapp::BrowseRoute::search("ro")));
            top->refresh();
            search->refresh();
            rows = top->ids_untracked().size() + search->ids_untracked().size();
            with = settled_pss();
        });
        qev_reactive::dispose_owner(owner);
    }
    state.counters["pss_without_kib"] = static_cast<double>(without);
    state.counters["pss_with_kib"] = static_cast<double>(with);
    state.counters["growth_kib"] = static_cast<double>(with - without);
    state.counters["ratio"] =
        without > 0 ? static_cast<double>(with) / static_cast<double>(without) : 0;
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(catalog_pss)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", lirra_bench::min_of);

}  // namespace

int main(int argc, char** argv) {
    return lirra_bench::run_benchmarks(argc, argv, [] { the_files.reset(); });
}
