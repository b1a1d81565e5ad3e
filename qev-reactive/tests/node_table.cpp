// Keys, creation order and subscription bookkeeping of the node table.
#include "support.hpp"

namespace qev_reactive {
namespace {

using testing::node_of;
using testing::on_fresh_runtime;

TEST(NodeTable, StaleKeyFailsAlsoAfterSlotReuse) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        Signal<int> old = with_owner(scope, [] { return Signal<int>::create(1); });
        dispose_owner(scope);
        Signal<int> fresh = Signal<int>::create(2);
        EXPECT_EQ(fresh.key().index, old.key().index) << "the freed slot is reused";
        EXPECT_FALSE(testing::is_live(old.key()));
        EXPECT_EQ(old.try_with([](int v) { return v; }), std::nullopt);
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
        NodeKey effect = create_effect([=] {
            a.get();
            a.with([](int) {});
            b.get_untracked();
            untracked([&] { b.get(); });
        });
        EXPECT_EQ(node_of(effect).sources, std::vector<NodeKey>{a.key()});
        EXPECT_EQ(node_of(a.key()).subscribers, std::vector<NodeKey>{effect});
        EXPECT_TRUE(node_of(b.key()).subscribers.empty());
    });
}

TEST(NodeTable, SelfReadAndUntrackedMarkerChangeNoList) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(1);
        // A node reading itself (observer == read node).
        detail::push_observer(s.key());
        s.get();
        pop_observer();
        EXPECT_TRUE(node_of(s.key()).sources.empty());
        EXPECT_TRUE(node_of(s.key()).subscribers.empty());
        // An untracked marker on top.
        NodeKey effect = create_effect([=] { untracked([&] { s.get(); }); });
        EXPECT_TRUE(node_of(effect).sources.empty());
        EXPECT_TRUE(node_of(s.key()).subscribers.empty());
    });
}

TEST(NodeTable, EqualMemoValueLeavesClockAndStamp) {
    on_fresh_runtime([] {
        auto source = Signal<int>::create(3);
        int computed = 0;
        NodeKey memo = detail::insert_memo(
            [=, &computed] {
                ++computed;
                return qev::AnyValue::of(source.get() % 2);
            },
            [](const qev::AnyValue& a, const qev::AnyValue& b) {
                return *a.get_if<int>() == *b.get_if<int>();
            });
        uint64_t changed = node_of(memo).changed_at;
        source.set(5);  // same parity
        EXPECT_EQ(node_of(memo).state, detail::NodeState::Dirty);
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
        detail::Runtime::Access held;
        EXPECT_NE(testing::panic_text([] { root_owner(); }).find("already borrowed"),
                  std::string::npos);
    });
}

}  // namespace
}  // namespace qev_reactive
