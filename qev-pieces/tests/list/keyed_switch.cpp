// The keyed switch: a child is built only for a key not shown yet, a kept
// child only has its signals rewritten, a leaving key disposes its child,
// and repeated keys take old children in order before fresh ones.
#include "qev_pieces/list/keyed_switch.hpp"

#include "qev_pieces/leaves.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_reactive/effect.hpp"

namespace pieces_test {
namespace {

struct Item {
    std::string key;
    int version = 0;
    friend bool operator==(const Item&, const Item&) = default;
};
using Items = std::vector<Item>;

// The fixture drives one `Stack` through the `items` signal and records what its children do.
// `log` takes build and dispose lines in the order they happen. `signals` gains an entry per built
// child, so `signals[0]` belongs to the first child built, wherever its row stands later.
class KeyedSwitch : public PieceTest {
  protected:
    NodeId build_switch(Items first) {
        items.set(std::move(first));
        // The switch gets an owner of its own below `page`, so that a case can end its switch
        // while `page` lives on for the next case.
        scope = qev_reactive::with_owner(page, [] { return qev_reactive::create_child_owner(); });
        return qev_reactive::with_owner(scope, [&] {
            return qev_pieces::Stack<Item, std::string>(
                       [this] { return items.get(); }, [](const Item& i) { return i.key; },
                       [this](qev_pieces::RowSignals<Item, std::string> row) {
                           const Item item = row.item.get_untracked();
                           log.push_back("build " + item.key);
                           // The key is captured by value because the callback runs long after the
                           // local `item` has gone. It is registered while the child is being
                           // built, which ties it to that child's lifetime.
                           qev_reactive::on_cleanup(
                               [this, key = item.key] { log.push_back("dispose " + key); });
                           signals.push_back(row);
                           return qev_pieces::Label("row");
                       })
                .build(root);
        });
    }
    // Disposal can run the cleanup callbacks, which write to `log`, so it has to happen here while
    // the fixture's members still exist.
    void TearDown() override { qev_reactive::dispose_owner(page); }
    qev_reactive::OwnerKey scope{};

    qev_reactive::Signal<Items> items = qev_reactive::Signal<Items>::create({});
    std::vector<qev_pieces::RowSignals<Item, std::string>> signals;
    std::vector<std::string> log;
};

TEST_F(KeyedSwitch, RebuildsOnlyTheChildrenWhoseKeysAreNew) {
    struct Case {
        const char* what;
        Items before, after;
        std::vector<std::string> log;
        size_t children;
    };
    // The expected log covers the first build and the change together. In "another key", x gives
    // way to y and the new child is built before the old one is disposed. In "repeated", going
    // from one a to two keeps the first child and builds one more, hence two "build a" lines and
    // no disposal.
    const Case cases[] = {
        {"same key", {{"x", 1}}, {{"x", 2}}, {"build x"}, 1},
        {"another key", {{"x"}}, {{"y"}}, {"build x", "build y", "dispose x"}, 1},
        {"swapped", {{"a"}, {"b"}}, {{"b"}, {"a"}}, {"build a", "build b"}, 2},
        {"repeated", {{"a"}}, {{"a"}, {"a"}}, {"build a", "build a"}, 2},
        {"emptied", {{"a"}}, {}, {"build a", "dispose a"}, 0},
    };
    for (const Case& c : cases) {
        // Ending the previous case's scope at the foot of the loop may add dispose lines, which
        // must not count towards this case.
        log.clear();
        signals.clear();
        const NodeId node = build_switch(c.before);
        const std::vector<NodeId> before = children_of(node);
        items.set(c.after);
        qev_reactive::flush_effects();
        EXPECT_EQ(log, c.log) << c.what;
        const std::vector<NodeId> after = children_of(node);
        // This has to be an ASSERT, since the checks below index into `after`.
        ASSERT_EQ(after.size(), c.children) << c.what;
        if (std::string(c.what) == "same key") {
            EXPECT_EQ(after, before);
            EXPECT_EQ(signals[0].item.get_untracked().version, 2);
            EXPECT_EQ(signals[0].key.get_untracked(), "x");
        }
        if (std::string(c.what) == "swapped") {
            // Nodes travel with their keys: with children A and B for keys a and b, the order b, a
            // must give the same two nodes as B, A.
            EXPECT_EQ(after, (std::vector<NodeId>{before[1], before[0]}));
            EXPECT_EQ(signals[0].item.get_untracked().key, "a") << "a's child holds a";
        }
        if (std::string(c.what) == "repeated") {
            EXPECT_EQ(after[0], before[0]);
        }
        // This comes before the next `build_switch`, which sets `items` again and would otherwise
        // still find the old switch listening.
        qev_reactive::dispose_owner(scope);
        qev_core::tree::detach_native(node);
    }
}

}  // namespace
}  // namespace pieces_test
