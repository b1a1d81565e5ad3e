// Keys, creation order and subscription bookkeeping of the node table.
#include <algorithm>

#include "support.hpp"

namespace qev_reactive {
namespace {

using testing::node_of;
using testing::on_fresh_runtime;

// A key is more than a slot index. Once the slot is taken again, the old and the new key share an
// index, yet the old one must still count as dead. Signals and owners are both checked, since both
// reuse their slots.
TEST(NodeTable, StaleKeyFailsAlsoAfterSlotReuse) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        Signal<int> old = with_owner(scope, [] { return Signal<int>::create(1); });
        dispose_owner(scope);
        Signal<int> fresh = Signal<int>::create(2);
        EXPECT_EQ(fresh.key().index, old.key().index) << "the freed slot is reused";
        EXPECT_FALSE(testing::is_live(old.key()));
        EXPECT_EQ(old.try_with([](int v) { return v; }), std::nullopt);
        // A write through a dead handle has no effect and raises nothing. If it were matched by
        // index alone it would land in fresh, which now sits in that slot, and the read below
        // would give 5 instead of 2.
        old.set(5);
        EXPECT_EQ(fresh.get(), 2);
        EXPECT_FALSE(owner_is_alive(scope));
        OwnerKey reused = create_child_owner();
        EXPECT_EQ(reused.index, scope.index);
        EXPECT_FALSE(owner_is_alive(scope));
    });
}

TEST(NodeTable, SeqKeepsIncreasingAcrossRemovals) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        NodeKey a = with_owner(scope, [] { return Signal<int>::create(1).key(); });
        uint64_t seq_a = node_of(a).seq;
        // Frees a's slot before b is created. The sequence number has to go on across the removal;
        // if it came from the slot or from the number of live nodes, b could repeat a's number.
        dispose_owner(scope);
        NodeKey b = Signal<int>::create(1).key();
        EXPECT_GT(node_of(b).seq, seq_a);
        NodeKey c = Signal<int>::create(1).key();
        EXPECT_GT(node_of(c).seq, node_of(b).seq);
    });
}

TEST(NodeTable, SubscriptionsAreKeptOnceAndBothWays) {
    on_fresh_runtime([] {
        auto a = Signal<int>::create(1);
        auto b = Signal<int>::create(2);
        // The two tracked reads of a, through get and through with, leave one edge. b is read
        // twice as well, but get_untracked and the untracked block leave no edge on either side.
        NodeKey effect = create_effect([=] {
            a.get();
            a.with([](int) {});
            b.get_untracked();
            untracked([&] { b.get(); });
        });
        EXPECT_EQ(testing::sources_of(effect), std::vector<NodeKey>{a.key()});
        EXPECT_EQ(testing::subscribers_of(a.key()), std::vector<NodeKey>{effect});
        EXPECT_TRUE(testing::subscribers_of(b.key()).empty());
    });
}

TEST(NodeTable, EffectIsSubscribedToExactlyWhatItsLastRunRead) {
    on_fresh_runtime([] {
        auto which = Signal<int>::create(0);
        auto a = Signal<int>::create(0);
        auto b = Signal<int>::create(0);
        auto c = Signal<int>::create(0);
        // What each value of `which` makes the effect read, in order. ({b, a,
        // b} after {a, b}: the second read of b finds b's previous edge at
        // the cursor, after its new one.)
        const std::vector<std::vector<Signal<int>>> reads = {
            {a, b}, {c, a}, {b, b, a}, {}, {a, b, c}, {c}, {a, b}, {b, a, b}};
        int runs = 0;
        NodeKey effect = create_effect([&] {
            for (const Signal<int>& s : reads[static_cast<size_t>(which.get())]) s.get();
            ++runs;
        });
        // Run 0 is the one create_effect made, so nothing is written for it. For w = 2 the list
        // {b, b, a} gives the expected sources {which, b, a}: which comes first because the body
        // reads it to choose the list, and the second b adds nothing.
        for (int w = 0; w < static_cast<int>(reads.size()); ++w) {
            SCOPED_TRACE("reads of run " + std::to_string(w));
            if (w > 0) {
                which.set(w);
                flush_effects();
            }
            std::vector<NodeKey> expected{which.key()};
            for (const Signal<int>& s : reads[static_cast<size_t>(w)]) {
                if (std::find(expected.begin(), expected.end(), s.key()) == expected.end()) {
                    expected.push_back(s.key());
                }
            }
            EXPECT_EQ(testing::sources_of(effect), expected);
            for (const Signal<int>& s : {which, a, b, c}) {
                bool read = std::find(expected.begin(), expected.end(), s.key()) != expected.end();
                EXPECT_EQ(testing::subscribers_of(s.key()),
                          read ? std::vector<NodeKey>{effect} : std::vector<NodeKey>{});
                int before = runs;
                // An update that changes nothing still counts as a write and queues the
                // subscribers. which keeps its value, so a re-run reads the same list and expected
                // stays right for the signals checked next.
                s.update([](int&) {});
                flush_effects();
                if (s == which) continue;
                EXPECT_EQ(runs, before + (read ? 1 : 0))
                    << "a write to a dropped source runs nothing";
            }
        }
    });
}

TEST(NodeTable, WritesInsideARunSeeOnlyWhatTheRunReadSoFar) {
    on_fresh_runtime([] {
        auto go = Signal<int>::create(0);
        auto s = Signal<int>::create(0);
        auto t = Signal<int>::create(0);
        int runs = 0;
        // The run at creation sees go = 0 and writes nothing. go.set(1) causes the second run: the
        // cleanup left by the first writes t, then the body writes s. Both were sources of the
        // previous run, but this run has not read them yet, so neither write may queue the effect
        // again.
        create_effect([&, go, s, t] {
            int g = go.get();
            // A cleanup writing a source of the previous run re-queues nothing.
            on_observer_cleanup([t] { t.update([](int&) {}); });
            if (g > 0) s.set(g);  // written before it is read again in this run
            s.get();
            t.get();
            ++runs;
        });
        go.set(1);
        flush_effects();
        EXPECT_EQ(runs, 2);
        EXPECT_TRUE(testing::runtime().pending_effects.empty());
        s.set(5);  // read again after the write: still subscribed
        flush_effects();
        EXPECT_EQ(runs, 3);
    });
}

TEST(NodeTable, NestedRunsAndFailuresLeaveExactSubscriptions) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        auto b = Signal<int>::create(0);
        auto fail = Signal<bool>::create(false);
        std::vector<NodeKey> inner;
        NodeKey outer = create_effect([&, s, b, fail] {
            s.get();
            // The inner effect observes for itself, so its read of s adds an edge to inner and not
            // to outer. When it returns, tracking has to resume with outer's own reads, or the
            // next read of s could add a second edge.
            untracked([&] { inner.push_back(create_effect([s] { s.get(); })); });
            s.get();  // after a nested run: still one edge
            if (fail.get()) throw qev::Panic("outer failed");
            b.get();
        });
        EXPECT_EQ(testing::sources_of(outer), (std::vector<NodeKey>{s.key(), fail.key(), b.key()}));
        EXPECT_EQ(testing::subscribers_of(s.key()), (std::vector<NodeKey>{outer, inner[0]}));
        fail.set(true);
        EXPECT_THROW(flush_effects(), qev::Panic);
        reset_after_panic();
        EXPECT_EQ(testing::sources_of(outer), (std::vector<NodeKey>{s.key(), fail.key()}))
            << "a failed run keeps what it read before failing";
        EXPECT_TRUE(testing::subscribers_of(b.key()).empty());
        EXPECT_TRUE(testing::runtime().observer_stack.empty());
        // outer read fail before it threw, so it is still subscribed and this write queues it
        // again. The new run gets past the throw and picks up b once more.
        fail.set(false);
        flush_effects();
        EXPECT_EQ(testing::sources_of(outer), (std::vector<NodeKey>{s.key(), fail.key(), b.key()}));
    });
}

TEST(NodeTable, NodesCreatedAndDisposedBetweenReadsKeepTheRunTracking) {
    on_fresh_runtime([] {
        auto a = Signal<int>::create(0);
        auto b = Signal<int>::create(0);
        int runs = 0;
        NodeKey effect = create_effect([&, a, b] {
            a.get();
            // Enough new nodes for the node table to grow, then their removal.
            OwnerKey scratch = create_child_owner();
            with_owner(scratch, [] {
                for (int i = 0; i < 300; ++i) Signal<int>::create(i);
            });
            b.get();
            // Removes the 300 nodes in the middle of the run. The reads of a and b that follow
            // must find the edges made before the table changed and add no others.
            dispose_owner(scratch);
            a.get();
            b.get();
            ++runs;
        });
        EXPECT_EQ(testing::sources_of(effect), (std::vector<NodeKey>{a.key(), b.key()}));
        // Three writes give three re-runs, so runs ends at 1 + 3 = 4. The second write to a stores
        // the 1 it already holds and still causes a run.
        for (const Signal<int>& s : {a, b, a}) {
            s.set(1);
            flush_effects();
        }
        EXPECT_EQ(runs, 4);
        EXPECT_EQ(testing::sources_of(effect), (std::vector<NodeKey>{a.key(), b.key()}));
        EXPECT_EQ(testing::subscribers_of(b.key()), std::vector<NodeKey>{effect});
    });
}

TEST(NodeTable, SelfReadAndUntrackedMarkerChangeNoList) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(1);
        // A node reading itself (observer == read node).
        detail::push_observer(s.key());
        s.get();
        // Takes back the push above, so that the effect below is not created with s as the current
        // observer.
        pop_observer();
        EXPECT_TRUE(testing::sources_of(s.key()).empty());
        EXPECT_TRUE(testing::subscribers_of(s.key()).empty());
        // An untracked marker on top.
        NodeKey effect = create_effect([=] { untracked([&] { s.get(); }); });
        EXPECT_TRUE(testing::sources_of(effect).empty());
        EXPECT_TRUE(testing::subscribers_of(s.key()).empty());
    });
}

TEST(NodeTable, EqualMemoValueLeavesClockAndStamp) {
    on_fresh_runtime([] {
        auto source = Signal<int>::create(3);
        int computed = 0;
        NodeKey memo = detail::insert_memo(
            [=, &computed] {
                ++computed;
                // The memo holds the parity as an int: 3 % 2 and 5 % 2 are both 1, so the
                // recomputation gives an equal value. The comparison below relies on that type, as
                // it dereferences get_if<int> without a null check.
                return qev::AnyValue::of(source.get() % 2);
            },
            [](const qev::AnyValue& a, const qev::AnyValue& b) {
                return *a.get_if<int>() == *b.get_if<int>();
            });
        uint64_t changed = node_of(memo).changed_at;
        source.set(5);  // same parity
        EXPECT_EQ(node_of(memo).state, detail::NodeState::Dirty);
        // Taken after the write, so that the comparisons below measure the refresh alone. The
        // refresh does recompute and stamps last_run with this clock, but an equal value must
        // leave changed_at as it was.
        uint64_t clock = testing::runtime().clock;
        detail::refresh(memo);
        EXPECT_EQ(computed, 2);
        EXPECT_EQ(node_of(memo).changed_at, changed);
        EXPECT_EQ(testing::runtime().clock, clock);
        EXPECT_EQ(node_of(memo).last_run, clock);
        EXPECT_EQ(node_of(memo).state, detail::NodeState::Clean);
    });
}

TEST(NodeTable, ReentrantAccessIsAProgrammingError) {
    on_fresh_runtime([] {
        // Stays in scope until the end of the body, so the access made by root_owner is a second
        // one and panics instead of sharing the first.
        detail::Runtime::Access held;
        EXPECT_NE(testing::panic_text([] { root_owner(); }).value_or("").find("already borrowed"),
                  std::string::npos);
    });
}

}  // namespace
}  // namespace qev_reactive
