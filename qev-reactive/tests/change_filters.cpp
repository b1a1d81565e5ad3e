// Change-filtered effects: when the handler runs, what counts as a change,
// and what a failing handler leaves behind.
#include <cmath>
#include <limits>

#include "support.hpp"

namespace qev_reactive {
namespace {

using testing::on_fresh_runtime;

// Drives the change-filtered watchers against small signals and records what their handlers
// receive. Each case builds its signals on a fresh runtime, creates a watcher, writes, and drains
// with flush_effects() or the end of a batch before comparing the recorded calls. The creation run
// already counts, so the expectations depend on whether a watcher has a seed, pushes its first
// value or merely subscribes. The last test also follows a throwing handler through the reset and
// the next successful push.
TEST(ChangeFilters, FirstRunRules) {
    on_fresh_runtime([] {
        auto s = Signal<std::string>::create("built");
        std::vector<std::string> same_seed, other_seed, bound, watched;
        watch_changes([s] { return s.get(); }, std::string("built"),
                      [&](const std::string& v) { same_seed.push_back(v); }, 0);
        // The seed stands in for the previous value. "older" differs from the computed "built", so
        // creation itself pushes once, while the watcher seeded with "built" stays silent.
        watch_changes([s] { return s.get(); }, std::string("older"),
                      [&](const std::string& v) { other_seed.push_back(v); }, 0);
        // There is no seed to compare with here, so the first computed value is pushed at
        // creation. The filter then works on the mapped text: "built!" again is no change.
        bind_value(
            s, [](const std::string& v) { return v + "!"; },
            [&](const std::string& v) { bound.push_back(v); }, 0);
        watch([s] { return s.get(); }, [&](std::string v) { watched.push_back(v); }, 1);
        EXPECT_TRUE(same_seed.empty());
        EXPECT_EQ(other_seed, std::vector<std::string>{"built"});
        EXPECT_EQ(bound, std::vector<std::string>{"built!"});
        EXPECT_TRUE(watched.empty());
        s.set("built");  // a write that computes the same value
        flush_effects();
        EXPECT_TRUE(same_seed.empty());
        EXPECT_EQ(bound.size(), 1u);
        EXPECT_EQ(watched, std::vector<std::string>{"built"}) << "watch never compares";
        s.set("new");
        flush_effects();
        EXPECT_EQ(same_seed, std::vector<std::string>{"new"});
        EXPECT_EQ(bound.back(), "new!");
        EXPECT_EQ(watched.back(), "new");
    });
}

// The trigger form and the form over a source that returns nothing: the
// first run only subscribes, the handler runs on each later run, untracked,
// and a second notification in one batch is one run.
TEST(ChangeFilters, TriggerAndPlainSourceWatchesSkipTheFirstRun) {
    on_fresh_runtime([] {
        const Trigger fired = Trigger::create();
        auto a = Signal<int>::create(0);
        auto b = Signal<int>::create(0);
        auto read_by_handler = Signal<int>::create(0);
        std::vector<std::string> calls;
        watch(
            fired,
            [&, read_by_handler] {
                // This read must not subscribe the effect. If it did, the write to read_by_handler
                // at the end would add calls to the expected four.
                read_by_handler.get();
                calls.push_back("trigger");
            },
            1);
        watch(
            [a, b] {
                a.get();
                b.get();
            },
            [&, read_by_handler] {
                read_by_handler.get();
                calls.push_back("a+b");
            },
            1);
        EXPECT_TRUE(calls.empty());
        fired.notify();
        flush_effects();
        a.set(1);
        flush_effects();
        b.set(1);
        flush_effects();
        // Both notifications land before the outer batch ends and drains, so the handler adds one
        // "trigger" and not two.
        batch([&] {
            fired.notify();
            fired.notify();
        });
        read_by_handler.set(1);
        flush_effects();
        EXPECT_EQ(calls, (std::vector<std::string>{"trigger", "a+b", "a+b", "trigger"}));
    });
}

TEST(ChangeFilters, WhatCountsAsAChange) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double first;
        double second;
        bool pushed;
    };
    // The expected results are those of == on doubles: NaN is unequal even to itself and so is
    // pushed again, while -0.0 == 0.0 holds and is filtered out.
    for (Case c : {Case{"NaN after NaN", nan, nan, true}, Case{"-0 after +0", 0.0, -0.0, false},
                   Case{"equal", 0.5, 0.5, false}, Case{"different", 0.5, 0.25, true}}) {
        on_fresh_runtime([c] {
            auto value = Signal<double>::create(c.first);
            int pushes = 0;
            bind_value([value] { return value.get(); }, [&](double) { ++pushes; }, 0);
            value.set(c.second);
            flush_effects();
            // The creation run accounts for one push, so a filtered second value leaves 1 and a
            // changed one gives 2.
            EXPECT_EQ(pushes, c.pushed ? 2 : 1) << c.name;
        });
    }
    on_fresh_runtime([] {
        using Options = std::vector<std::string>;
        auto options = Signal<Options>::create(Options{"a", "b"});
        std::vector<Options> pushed;
        watch_changes([options] { return options.get(); }, Options{"a", "b"},
                      [&](const Options& o) { pushed.push_back(o); }, 0);
        options.set(Options{"a", "b"});
        flush_effects();
        // Vectors compare element by element, so the same two strings in another order are a
        // change, whereas the equal but separately built vector above was not.
        options.set(Options{"b", "a"});
        flush_effects();
        EXPECT_EQ(pushed, std::vector<Options>{Options({"b", "a"})});
    });
}

TEST(ChangeFilters, ThereAndBackInOneBatchRerunsButPushesNothing) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(1);
        int source_runs = 0;
        int pushes = 0;
        watch_changes(
            [&, s] {
                ++source_runs;
                return s.get();
            },
            1, [&](const int&) { ++pushes; }, 0);
        // The two writes share one queued run. The source runs once at creation and once at the
        // batch end, where it reads 1 again and matches the stored 1, giving two runs and no push.
        batch([&] {
            s.set(2);
            s.set(1);
        });
        EXPECT_EQ(source_runs, 2);
        EXPECT_EQ(pushes, 0);
    });
}

TEST(ChangeFilters, HandlerIsUntrackedAndFailureKeepsPreviousAndStack) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        auto read_by_handler = Signal<int>::create(0);
        bool fail = false;
        std::vector<int> pushed;
        NodeKey effect = watch_changes([s] { return s.get(); }, 0,
                                       [&, read_by_handler](const int& v) {
                                           read_by_handler.get();
                                           // Throws ahead of push_back, so the failed delivery of
                                           // 1 leaves no trace in pushed.
                                           if (fail) throw qev::Panic("handler failed");
                                           pushed.push_back(v);
                                       },
                                       0);
        EXPECT_EQ(testing::sources_of(effect), std::vector<NodeKey>{s.key()});
        fail = true;
        s.set(1);
        EXPECT_THROW(flush_effects(), qev::Panic);
        EXPECT_TRUE(testing::runtime().observer_stack.empty());
        // The exception left the drain halfway. The reset has to come before the next flush, or
        // that flush would find one still marked as running.
        reset_after_panic();
        fail = false;
        // The signal already holds 1, but a plain set notifies anyway. Had the filter stored 1
        // before calling the handler, this run would compare 1 with 1 and push nothing.
        s.set(1);  // still a change: the failed run stored nothing
        flush_effects();
        EXPECT_EQ(pushed, std::vector<int>{1});
    });
}

}  // namespace
}  // namespace qev_reactive
