// The drain: order, nesting, caps, turn-end rounds, batches, memos and the
// reset after a contained failure.
#include "qev_test/log_capture.hpp"
#include "support.hpp"

namespace qev_reactive {
namespace {

using testing::node_of;
using testing::on_fresh_runtime;

// Builds small graphs of signals, memos and effects on a fresh runtime, writes to them and checks
// which effects a drain runs, in which order and with which values. An effect runs once inside
// create_effect, which subscribes it to what it reads; a later write queues it, and flush_effects
// or the end of the outer batch runs it. Recorders therefore hold that first run too, unless
// cleared before the write under test. The order is lower priority number, then shallower owner,
// then earlier creation: "deep p0" runs before "root p1 first", and "root p1 second" before the
// older "deep p1".
TEST(FlushOrder, PriorityThenDepthThenCreation) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        std::vector<std::string> order;
        auto effect = [&](std::string name, uint8_t priority) {
            create_effect(
                [=, &order] {
                    s.get();
                    order.push_back(name);
                },
                priority);
        };
        // The creation order differs from the expected one on purpose of the check: "root p0"
        // comes last here and must run first, so draining in creation order would fail.
        effect("root p1 first", 1);
        OwnerKey inner = create_child_owner();
        with_owner(inner, [&] {
            effect("deep p1", 1);
            effect("deep p0", 0);
        });
        effect("root p1 second", 1);
        effect("root p0", 0);
        // The creation runs have already pushed five names; without the clear they would stand in
        // front of the drain's own.
        order.clear();
        s.set(1);
        flush_effects();
        EXPECT_EQ(order, (std::vector<std::string>{"root p0", "deep p0", "root p1 first",
                                                   "root p1 second", "deep p1"}));
    });
}

// Fifty effects under one owner have equal depth, so within a priority creation order alone
// decides. Odd numbers have priority 0 and even ones 1, which gives 1, 3, ... 49 and then 0, 2,
// ... 48.
TEST(FlushOrder, LongQueuesKeepTheSameOrder) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        std::vector<int> order;
        for (int i = 0; i < 50; ++i) {
            create_effect(
                [=, &order] {
                    s.get();
                    order.push_back(i);
                },
                static_cast<uint8_t>(i % 2 == 0 ? 1 : 0));
        }
        order.clear();
        s.set(1);
        flush_effects();
        std::vector<int> expected;
        for (int i = 1; i < 50; i += 2) expected.push_back(i);
        for (int i = 0; i < 50; i += 2) expected.push_back(i);
        EXPECT_EQ(order, expected);
    });
}

// Subscription order is not always creation order: an effect that starts
// reading a signal in a later run subscribes after effects created after it.
// The drain still runs them in creation order, also once the signal has lost
// all its subscribers and gains them again.
TEST(FlushOrder, EffectsThatSubscribeLateStillRunInCreationOrder) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        auto first_reads = Signal<bool>::create(false);
        auto second_reads = Signal<bool>::create(true);
        std::vector<std::string> order;
        create_effect([=, &order] {
            // Returning before the read of `s` matters: a run subscribes to what it reads, so
            // while the flag is false the effect has no subscription to `s`.
            if (!first_reads.get()) return;
            s.get();
            order.push_back("first");
        });
        create_effect([=, &order] {
            if (!second_reads.get()) return;
            s.get();
            order.push_back("second");
        });
        for (int round = 0; round < 2; ++round) {
            first_reads.set(true);  // subscribes after "second"
            flush_effects();
            // Guards the setup: if either effect had not subscribed, the order check below would
            // say nothing about late subscription.
            ASSERT_EQ(testing::subscribers_of(s.key()).size(), 2u);
            // The flush above ran "first" with its flag on, so the log already holds one entry.
            order.clear();
            s.set(round + 1);
            flush_effects();
            EXPECT_EQ(order, (std::vector<std::string>{"first", "second"})) << "round " << round;
            // Neither reads `s` any more; then "second" subscribes first again.
            first_reads.set(false);
            second_reads.set(false);
            flush_effects();
            ASSERT_TRUE(testing::subscribers_of(s.key()).empty());
            second_reads.set(true);
            // This flush lets "second" subscribe alone before the next round sets first_reads.
            // Without it both effects would run in one drain, "first" would subscribe first, and
            // round 1 would no longer test a late subscription.
            flush_effects();
        }
    });
}

// Three effects read `s`, and one of them writes `t` in the middle of the drain. The pass that is
// running keeps its list: an effect still waiting in it sees the new `t`, while one woken by the
// write waits for the next pass, whatever its priority.
TEST(FlushOrder, WritesDuringTheDrainQueueForTheNextPassInOrder) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        auto t = Signal<int>::create(0);
        std::vector<std::string> log;
        OwnerKey deep = create_child_owner();
        // Created so that subscription order differs from the drain order.
        with_owner(deep, [&] {
            create_effect([&, s, t] {
                log.push_back("deep p1 " + std::to_string(s.get()) + " " + std::to_string(t.get()));
            });
        });
        create_effect([&, s, t] {
            int v = s.get();
            log.push_back("root p1 writes");
            t.set(v * 10);
        });
        create_effect([&, s] { log.push_back("root p0 " + std::to_string(s.get())); }, 0);
        // Reads `t` alone, so `s.set` does not queue it. Despite priority 0 it logs last, because
        // the write to `t` wakes it when the first pass is already under way.
        with_owner(deep, [&] {
            create_effect([&, t] { log.push_back("deep p0 " + std::to_string(t.get())); }, 0);
        });
        log.clear();
        s.set(1);
        flush_effects();
        // The write of the second effect queues the deep binding for the next
        // pass; the deep effect already queued runs once and sees the write.
        EXPECT_EQ(log, (std::vector<std::string>{"root p0 1", "root p1 writes", "deep p1 1 10",
                                                 "deep p0 10"}));
        log.clear();
        s.set(2);
        flush_effects();
        EXPECT_EQ(log, (std::vector<std::string>{"root p0 2", "root p1 writes", "deep p1 2 20",
                                                 "deep p0 20"}))
            << "re-tracking keeps the order of the next drains";
    });
}

// Priority 0 makes the disposer run before the two priority 1 effects that the same write queued.
// It disposes the owner of one of them and also its own, so the drain meets a queued effect that
// no longer exists.
TEST(FlushOrder, DisposalDuringTheDrainSkipsDisposedEffects) {
    on_fresh_runtime([] {
        auto trigger = Signal<int>::create(0);
        OwnerKey doomed = create_child_owner();
        OwnerKey self_scope = create_child_owner();
        std::vector<std::string> log;
        // The handle is passed out of the scope so that the survivor can still try to read the
        // signal once its owner is gone.
        Signal<int> doomed_signal = with_owner(doomed, [&] {
            auto d = Signal<int>::create(7);
            create_effect([&, trigger] {
                trigger.get();
                log.push_back("doomed effect");
            });
            return d;
        });
        NodeKey self = with_owner(self_scope, [&] {
            return create_effect(
                [&, trigger, doomed, self_scope] {
                    // The creation run sees 0 and returns here, so both scopes stay alive until
                    // the write of 1.
                    if (trigger.get() != 1) return;
                    dispose_owner(doomed);
                    dispose_owner(self_scope);  // its own owner, while it runs
                    // Runs after the effect's own node was disposed, so the callable and its
                    // captures must last until the body returns.
                    log.push_back("disposer finished");
                },
                0);
        });
        NodeKey survivor = create_effect([&, trigger, doomed_signal] {
            int v = trigger.get();
            // Yields 7 in the creation run and nothing after the disposal, which the log shows as
            // "-".
            auto d = doomed_signal.try_with([](int x) { return x; });
            log.push_back("survivor " + std::to_string(v) + " " +
                          (d ? std::to_string(*d) : std::string("-")));
        });
        log.clear();
        trigger.set(1);
        flush_effects();
        EXPECT_EQ(log, (std::vector<std::string>{"disposer finished", "survivor 1 -"}));
        EXPECT_FALSE(testing::is_live(self));
        // The creation run also read the doomed signal. The re-run found it gone, so `trigger` is
        // the one source left.
        EXPECT_EQ(testing::sources_of(survivor), std::vector<NodeKey>{trigger.key()});
        // Disposal must also unlink the two dead effects from `trigger`, or the next write would
        // reach nodes that are gone.
        EXPECT_EQ(testing::subscribers_of(trigger.key()), std::vector<NodeKey>{survivor});
        log.clear();
        trigger.set(2);
        flush_effects();
        EXPECT_EQ(log, std::vector<std::string>{"survivor 2 -"});
    });
}

TEST(FlushOrder, EffectCreatedInsideEffectRunsAtOnceAndIsNotQueued) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        std::vector<std::string> log;
        NodeKey inner{};
        create_effect([&, s] {
            s.get();
            log.push_back("outer");
            untracked([&] {
                inner = create_effect([&, s] {
                    s.get();
                    log.push_back("inner");
                    // Checked during the inner effect's first run: creation calls the body
                    // directly and does not pass through the queue.
                    EXPECT_TRUE(testing::runtime().pending_effects.empty());
                });
            });
            log.push_back("outer end");
        });
        EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "outer end"}));
        EXPECT_EQ(testing::sources_of(inner), std::vector<NodeKey>{s.key()})
            << "an effect inside an untracked scope still tracks its own reads";
    });
}

// A cleanup that the drain calls before an effect's run runs outside every
// effect: its reads subscribe nothing, also right after another effect's run
// in the same drain.
TEST(FlushOrder, ReadsOfACleanupCalledByTheDrainSubscribeNothing) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        auto read_by_cleanup = Signal<int>::create(0);
        std::vector<int> seen;
        // Has no cleanup and is created first, so its run comes right before the other effect's
        // cleanup. An observer left over from it would wrongly be subscribed to `read_by_cleanup`.
        NodeKey before = create_effect([=] { s.get(); });
        NodeKey with_cleanup = create_effect([&, s, read_by_cleanup] {
            seen.push_back(s.get());
            on_observer_cleanup([&, read_by_cleanup] { seen.push_back(read_by_cleanup.get()); });
        });
        seen.clear();
        s.set(1);
        flush_effects();
        // The 0 is the cleanup reading `read_by_cleanup`, the 1 is the re-run reading `s`: the
        // cleanup comes first.
        EXPECT_EQ(seen, (std::vector<int>{0, 1}));
        EXPECT_TRUE(testing::subscribers_of(read_by_cleanup.key()).empty());
        for (NodeKey effect : {before, with_cleanup}) {
            EXPECT_EQ(testing::sources_of(effect), std::vector<NodeKey>{s.key()});
        }
        EXPECT_FALSE(current_observer().has_value());
    });
}

TEST(FlushOrder, FlushInsideEffectReturnsAtOnce) {
    on_fresh_runtime([] {
        auto a = Signal<int>::create(0);
        auto b = Signal<int>::create(0);
        int b_runs = 0;
        create_effect([&, b] {
            b.get();
            ++b_runs;
        });
        // The creation run sees `a` at 0 and writes nothing. In the drain the write queues the
        // effect on `b`, which does not read `a`, so its second run can come from nowhere else.
        create_effect([=] {
            if (a.get() == 1) {
                b.set(1);
                flush_effects();  // nested: returns, the running drain picks b up
            }
        });
        a.set(1);
        flush_effects();
        // One run at creation and one in the outer drain.
        EXPECT_EQ(b_runs, 2);
    });
}

TEST(FlushOrder, RerunCapStopsAnEffectThatRewritesItsSource) {
    struct Case {
        bool if_changed;
        int expected_runs;
        size_t warnings;
    };
    // `set` marks subscribers even when the value is the same, so writing back what was read
    // queues the effect again until the cap of 100 runs. `set_if_changed` with an equal value
    // marks nothing, so a single run is enough and no warning appears.
    for (Case c : {Case{false, 100, 1}, Case{true, 1, 0}}) {
        on_fresh_runtime([c] {
            qev_test::LogCapture logs;
            auto s = Signal<int>::create(0);
            auto other = Signal<int>::create(0);
            int runs = 0;
            NodeKey effect{};
            effect = create_effect([&, s, other, c] {
                other.get();
                int v = s.get();
                ++runs;
                if (c.if_changed) {
                    s.set_if_changed(v);
                } else {
                    s.set(v);
                }
            });
            // Leaves out the creation run, so that the count covers the drain alone.
            runs = 0;
            // Starts the loop through a second signal, so the effect itself is the one that writes
            // `s`.
            other.set(1);
            flush_effects();
            EXPECT_EQ(runs, c.expected_runs);
            std::vector<std::string> warnings = logs.messages("qev_reactive");
            ASSERT_EQ(warnings.size(), c.warnings);
            if (c.warnings == 1) {
                EXPECT_EQ(warnings[0], "qev-reactive: effect created at " +
                                           format_call_site(node_of(effect).created_at) +
                                           " exceeded the re-run cap; skipping it for the rest "
                                           "of this drain (the next source write re-arms it)");
                // The skipped effect must not stay flagged as queued, since a later write has to
                // be able to queue it again.
                EXPECT_FALSE(node_of(effect).queued);
                other.set(2);  // re-armed
                // Resetting after the write is fine, as `set` runs nothing here; the next flush
                // starts a new count and reaches 100 again.
                runs = 0;
                flush_effects();
                EXPECT_EQ(runs, 100);
            }
        });
    }
}

TEST(FlushOrder, TurnEndCallbacksThatKeepWritingStopAfterEightRounds) {
    on_fresh_runtime([] {
        qev_test::LogCapture logs;
        auto s = Signal<int>::create(0);
        int runs = 0;
        int requests = 0;
        // The scheduler just counts requests and never flushes, so the runs below come from the
        // explicit flush.
        set_flush_scheduler([&] { ++requests; });
        create_effect([&, s] {
            s.get();
            ++runs;
        });
        int rounds = 0;
        // Writes in every round without end, so the limit on rounds is what ends the flush.
        on_turn_end([&, s] {
            ++rounds;
            s.set(rounds);
        });
        runs = 0;
        flush_effects();
        EXPECT_EQ(rounds, 8);
        // Round 1 writes 1 and the effect runs, and so on up to round 7. Round 8 writes 8, but no
        // drain follows within this flush.
        EXPECT_EQ(runs, 7) << "the eighth round's write waits for the next flush";
        EXPECT_EQ(logs.messages("qev_reactive"),
                  std::vector<std::string>{
                      "qev-reactive: turn-end callbacks still scheduling work after 8 rounds; "
                      "deferring the rest to the next turn"});
        EXPECT_GE(requests, 1) << "callbacks write with the flags cleared";
        EXPECT_FALSE(testing::runtime().gate.flushing);
        // The deferred effect stays queued, while the cleared flushing flag lets a later flush
        // start and run it.
        EXPECT_FALSE(testing::runtime().pending_effects.empty());
    });
}

TEST(FlushOrder, NestedBatchFlushesOnceAtTheOuterEnd) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        std::vector<int> seen;
        create_effect([&, s] { seen.push_back(s.get()); });
        batch([&] {
            s.set(1);
            batch([&] { s.set(2); });
            // The inner batch has ended, but the outer one is still open, so the effect has not
            // seen 2.
            EXPECT_EQ(seen, std::vector<int>{0});
            s.set(3);
        });
        EXPECT_EQ(seen, (std::vector<int>{0, 3}));
        // A failing batch closes and flushes nothing.
        EXPECT_THROW(batch([&] {
                         s.set(4);
                         throw qev::Panic("boom");
                     }),
                     qev::Panic);
        // The depth must return to 0 on a throw too; otherwise a later outer batch would count as
        // nested and not flush at its end.
        EXPECT_EQ(testing::runtime().gate.batch_depth, 0u);
        EXPECT_EQ(seen, (std::vector<int>{0, 3}));
    });
}

// A write that finds its subscribers marked must not make later writes overlook a subscriber that
// joined in the meantime. Here one joins by being created inside the batch and one through a read
// tracked from outside its body.
TEST(FlushOrder, RepeatedWritesStillMarkSubscribersAddedOrRunSince) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        std::vector<int> first;
        std::vector<int> late;
        int reads_outside_runs = 0;
        create_effect([&, s] { first.push_back(s.get()); });
        // Its body reads no signal, so a second run can come only from the subscription made by
        // hand below.
        NodeKey other = create_effect([&] { ++reads_outside_runs; });
        batch([&] {
            s.set(1);
            s.set(2);  // finds its one subscriber marked already
            create_effect([&, s] { late.push_back(s.get()); });  // runs at once
            s.set(3);
            s.set(4);
            // A read tracked for a node outside its runs subscribes it too.
            detail::push_observer(other);
            s.get();
            // Pairs with the push above; without it, later reads would still be tracked for
            // `other`.
            pop_observer();
            s.set(5);
        });
        EXPECT_EQ(first, (std::vector<int>{0, 5}));
        // `late` ran at creation with 2 and once at the end of the batch with 5; 3 and 4 were
        // overwritten before the drain.
        EXPECT_EQ(late, (std::vector<int>{2, 5}));
        EXPECT_EQ(reads_outside_runs, 2);
        // After a drain has run them, the next writes mark them again.
        s.set(5);
        // Two writes before one flush give one run, so 6 is recorded and the repeated 5 is not.
        s.set(6);
        flush_effects();
        s.set(7);
        flush_effects();
        EXPECT_EQ(first, (std::vector<int>{0, 5, 6, 7}));
        EXPECT_EQ(late, (std::vector<int>{2, 5, 6, 7}));
    });
}

TEST(FlushOrder, CheckEffectBehindUnchangedMemoStaysClean) {
    on_fresh_runtime([] {
        auto source = Signal<int>::create(2);
        // The comparison decides whether a recomputed memo counts as changed. Both callbacks must
        // agree on the stored type, as the result of get_if is dereferenced without a test.
        NodeKey memo = detail::insert_memo([=] { return qev::AnyValue::of(source.get() > 0); },
                                           [](const qev::AnyValue& a, const qev::AnyValue& b) {
                                               return *a.get_if<bool>() == *b.get_if<bool>();
                                           });
        auto positive = Signal<bool>::from_key(memo, CallSite::current());
        std::vector<bool> seen;
        NodeKey effect = create_effect([&, positive] { seen.push_back(positive.get()); });
        source.set(3);
        // A write behind a memo marks the effect Check, not yet due to run: 3 > 0 is still true,
        // so the drain recomputes the memo, finds it equal and leaves the effect alone. Writing -1
        // turns it false, and the effect runs.
        EXPECT_EQ(node_of(effect).state, detail::NodeState::Check);
        flush_effects();
        EXPECT_EQ(seen, std::vector<bool>{true});
        EXPECT_EQ(node_of(effect).state, detail::NodeState::Clean);
        source.set(-1);
        flush_effects();
        EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    });
}

// A memo that only memos feed is checked by refreshing all of them before it
// recomputes: stopping at the first that changed would let it read the
// others' old values, and nothing would correct it later.
TEST(FlushOrder, CheckedMemoRecomputesFromFreshSources) {
    on_fresh_runtime([] {
        auto equal_ints = [](const qev::AnyValue& a, const qev::AnyValue& b) {
            return *a.get_if<int>() == *b.get_if<int>();
        };
        auto memo_of = [&](auto compute) {
            return Signal<int>::from_key(detail::insert_memo(compute, equal_ints),
                                         CallSite::current());
        };
        auto s = Signal<int>::create(1);
        auto t = Signal<int>::create(10);
        auto first = memo_of([=] { return qev::AnyValue::of(t.get()); });
        auto second = memo_of([=] { return qev::AnyValue::of(s.get()); });
        // Reads `first` and then `second`. Refreshing just `first` after the batch would give 20 +
        // 1 = 21 instead of 22.
        auto sum = memo_of([=] { return qev::AnyValue::of(first.get() + second.get()); });
        std::vector<int> seen;
        create_effect([&, sum] { seen.push_back(sum.get()); });
        // The batch puts both writes before a single drain, so the effect goes from 11 to 22 with
        // no sum in between.
        batch([&] {
            s.set(2);
            t.set(20);
        });
        EXPECT_EQ(seen, (std::vector<int>{11, 22}));
    });
}

// The priority 0 effect throws while the other one waits in the same taken list, so that one is
// lost without having run. The reset has to make it reachable again for the next write.
TEST(FlushOrder, ResetAfterContainedFailureReArmsDroppedEffects) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        std::vector<std::string> log;
        create_effect(
            [&, s] {
                if (s.get() == 1) throw qev::Panic("failing binding");
            },
            0);
        create_effect([&, s] { log.push_back("later " + std::to_string(s.get())); });
        log.clear();
        OwnerKey scope = create_child_owner();
        EXPECT_THROW(with_owner(scope,
                                [&] {
                                    s.set(1);
                                    flush_effects();
                                }),
                     qev::Panic);
        EXPECT_TRUE(log.empty()) << "the rest of the taken list was lost";
        // The flush stays stuck until the reset, which also restores the owner.
        EXPECT_TRUE(testing::runtime().gate.flushing);
        // Puts a non-root owner in place explicitly, so that the check after the reset proves the
        // root was restored.
        detail::swap_current_owner(scope);
        reset_after_panic();
        EXPECT_EQ(current_owner(), root_owner());
        EXPECT_FALSE(testing::runtime().gate.flushing);
        EXPECT_TRUE(testing::runtime().observer_stack.empty());
        // The value 2 does not trigger the throw, so the drain completes. The log holds "later 2"
        // alone: the run for 1 is not made up for, but the effect reacts to writes again.
        s.set(2);
        flush_effects();
        EXPECT_EQ(log, std::vector<std::string>{"later 2"});
    });
}

}  // namespace
}  // namespace qev_reactive
