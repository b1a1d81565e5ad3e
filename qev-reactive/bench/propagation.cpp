// Propagation cost of typical graph shapes: one iteration is one write (or
// one batch of writes) followed by the flush that re-runs the dependants.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vector>

#include "qev_reactive/reactive.hpp"

namespace {

using namespace qev_reactive;

// Time per effect of a row whose argument is a count of effects.
benchmark::Counter per_effect(benchmark::State& state) {
    return benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The goal of a row next to the same shape on the peer library of
// side_by_side.sh: at most this share of the peer's time.
void goal(benchmark::State& state, double share_of_peer) {
    state.SetLabel(fmt::format("goal: <= {} x peer", share_of_peer));
}

// One signal read by N effects.
void broad_fan_out(benchmark::State& state) {
    goal(state, 0.5);
    OwnerKey scope = create_child_owner();
    auto source = Signal<int64_t>::create(0);
    int64_t sum = 0;
    with_owner(scope, [&] {
        for (int64_t i = 0; i < state.range(0); ++i) {
            create_effect([&, source] { sum += source.get(); });
        }
    });
    int64_t v = 0;
    for (auto _ : state) {
        source.set(++v);
        flush_effects();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["per_effect"] = per_effect(state);
    dispose_owner(scope);
}
BENCHMARK(broad_fan_out)->Arg(100)->Arg(1000)->Arg(10000);

// Disposing N effects of one owner that all read a signal that survives them.
void dispose_readers(benchmark::State& state) {
    goal(state, 0.7);
    auto source = Signal<int64_t>::create(0);
    int64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OwnerKey scope = create_child_owner();
        with_owner(scope, [&] {
            for (int64_t i = 0; i < state.range(0); ++i) {
                create_effect([&, source] { sum += source.get(); });
            }
        });
        state.ResumeTiming();
        dispose_owner(scope);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["per_effect"] = per_effect(state);
}
BENCHMARK(dispose_readers)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same effects each in an owner of its own, children of one owner made
// for the round, disposed one by one (the parent goes after, untimed).
void dispose_reader_owners(benchmark::State& state) {
    goal(state, 0.7);
    auto source = Signal<int64_t>::create(0);
    int64_t sum = 0;
    std::vector<OwnerKey> owners;
    owners.reserve(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const OwnerKey parent = create_child_owner();
        for (int64_t i = 0; i < state.range(0); ++i) {
            owners.push_back(with_child_owner_of(
                parent, [&] { create_effect([&, source] { sum += source.get(); }); }));
        }
        state.ResumeTiming();
        for (OwnerKey o : owners) dispose_owner(o);
        state.PauseTiming();
        dispose_owner(parent);
        owners.clear();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["per_effect"] = per_effect(state);
}
BENCHMARK(dispose_reader_owners)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A chain of 1,000 signals where each effect writes the next.
void deep_chain(benchmark::State& state) {
    goal(state, 0.5);
    OwnerKey scope = create_child_owner();
    std::vector<Signal<int64_t>> chain;
    with_owner(scope, [&] {
        for (int i = 0; i < 1000; ++i) chain.push_back(Signal<int64_t>::create(0));
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            create_effect([from = chain[i], to = chain[i + 1]] { to.set(from.get()); });
        }
    });
    int64_t v = 0;
    for (auto _ : state) {
        chain.front().set(++v);
        flush_effects();
    }
    if (chain.back().get_untracked() != v) state.SkipWithError("chain did not propagate");
    dispose_owner(scope);
}
BENCHMARK(deep_chain);

// One signal, two effects writing two signals, one effect reading both.
void diamond(benchmark::State& state) {
    goal(state, 0.5);
    OwnerKey scope = create_child_owner();
    int64_t seen = 0;
    auto top = Signal<int64_t>::create(0);
    with_owner(scope, [&] {
        auto left = Signal<int64_t>::create(0);
        auto right = Signal<int64_t>::create(0);
        create_effect([=] { left.set(top.get() + 1); });
        create_effect([=] { right.set(top.get() * 2); });
        create_effect([=, &seen] { seen = left.get() + right.get(); });
    });
    int64_t v = 0;
    for (auto _ : state) {
        top.set(++v);
        flush_effects();
    }
    benchmark::DoNotOptimize(seen);
    dispose_owner(scope);
}
BENCHMARK(diamond);

// 1,000 writes inside one batch to one signal read by one effect.
void batched_writes(benchmark::State& state) {
    goal(state, 0.5);
    OwnerKey scope = create_child_owner();
    auto source = Signal<int64_t>::create(0);
    int64_t runs = 0;
    with_owner(scope, [&] {
        create_effect([&, source] {
            source.get();
            ++runs;
        });
    });
    int64_t v = 0;
    for (auto _ : state) {
        batch([&] {
            for (int i = 0; i < 1000; ++i) source.set(++v);
        });
    }
    benchmark::DoNotOptimize(runs);
    dispose_owner(scope);
}
BENCHMARK(batched_writes);

// Creating and disposing 10,000 owners, each holding a signal and an effect:
// children of one owner made for the round and disposed after them
// (argument 0), or detached owners (argument 1).
void owner_churn(benchmark::State& state) {
    goal(state, 0.5);
    const bool detached = state.range(0) != 0;
    std::vector<OwnerKey> owners;
    owners.reserve(10000);
    for (auto _ : state) {
        const OwnerKey parent = detached ? OwnerKey::null() : create_child_owner();
        for (int i = 0; i < 10000; ++i) {
            OwnerKey o = detached ? create_root_owner() : create_child_owner_of(parent);
            with_owner(o, [] {
                auto s = Signal<int>::create(1);
                create_effect([s] { benchmark::DoNotOptimize(s.get()); });
            });
            owners.push_back(o);
        }
        for (OwnerKey o : owners) dispose_owner(o);
        dispose_owner(parent);
        owners.clear();
    }
}
BENCHMARK(owner_churn)->ArgName("detached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
