// The list piece: row keys, props, selection and activation by key value,
// the one-time build, effects that push only after the build, local edits
// through the core's guarded operations and their error texts, and the
// watch effect's use of the shown-keys marker.
#include "qev/panic.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/list/list_ops.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/list.hpp"
#include "qev_pieces_test/piece_fixture.hpp"

namespace pieces_test {
namespace {

using qev_pieces::List;
using qev_pieces::ReorderDecision;
using qev_pieces::RowAction;
using qev_pieces::RowSignals;
using Strings = std::vector<std::string>;

// Renders a list update as the short text that `pushes()` returns, or answers false if the update
// is not a list's. A selection is reduced to its size, so "values 1" means one selected row and
// not row 1. Edited rows are joined as a:b:c triples in the order they were sent.
bool read_list_update(qev::AnyRef u, std::string& out) {
    namespace lu = qev_spec::list_update;
    const auto* l = u.get_if<qev_spec::ListUpdate>();
    if (l == nullptr) return false;
    if (std::holds_alternative<lu::Refresh>(*l)) out = "refresh";
    if (const auto* r = std::get_if<lu::RefreshRows>(l)) {
        out = "rows";
        for (const auto& e : r->rows) out += fmt::format(" {}:{}:{}", e.a, e.b, e.c);
    }
    if (std::holds_alternative<lu::ScrollToEnd>(*l)) out = "end";
    if (const auto* r = std::get_if<lu::ScrollToRow>(l)) out = fmt::format("row {}", r->index);
    if (const auto* v = std::get_if<lu::Values>(l))
        out = fmt::format("values {}", v->values.size());
    return true;
}
bool read_list_props(qev::AnyRef p, std::any& out) {
    // The comma expression first copies the props into `out` and then returns true, so the test
    // keeps its own copy and not a pointer into `p`.
    if (const auto* x = p.get_if<qev_spec::ListProps>()) return out = *x, true;
    return false;
}

// Fixture for mounted lists. The two readers are registered in the constructor, before a test
// builds its list, so that the very first refresh can already be read back as text.
class ListPiece : public PieceTest {
  protected:
    ListPiece() : PieceTest(std::make_unique<qev_core::frame::CorePasses>()) {
        props_readers.push_back(&read_list_props);
        update_readers.push_back(&read_list_update);
    }

    // The list reads its rows through a shared pointer, so a test can alter the strings after the
    // build. A plain vector tells nobody that it changed, so the closure also reads `revision`,
    // which is what makes the list's watch run again after `changed()`.
    List<std::string, std::string> list_of(std::shared_ptr<Strings> data) {
        return List<std::string, std::string>(
            {0, 44.0},
            [data, this] {
                (void)revision.get();
                return *data;
            },
            [](const std::string& s) { return s; },
            [](RowSignals<std::string, std::string> row) {
                // The label takes its text once, untracked, so it does not follow later values of
                // the row. These tests look at keys and pushes and not at label texts.
                return qev_pieces::Label(row.item.get_untracked());
            });
    }
    // Call this after altering the shared strings. Raising the number wakes the readers of
    // `revision`, and the flush runs them before the test goes on to check what was pushed.
    void changed() {
        revision.set(revision.get_untracked() + 1);
        qev_reactive::flush_effects();
    }
    std::vector<std::string> pushes() { return sent_to("qev.list"); }
    // Reads the row order from the mounted list's model and not from the test's strings. A local
    // edit therefore shows here at once, even while the strings still hold the old order. The cast
    // is needed because `key_at` belongs to the row source interface.
    std::vector<uint64_t> keys_of(NodeId list) {
        auto model = qev_core::tree::list_model(list);
        auto* source = dynamic_cast<qev_core::tree_driver::RowSource*>(model.get());
        std::vector<uint64_t> keys;
        for (uint64_t i = 0; i < model->row_count(); ++i) keys.push_back(source->key_at(i));
        return keys;
    }
    // Hashes texts with the same function the rows' keys are compared by, keeping their order, so
    // an expected row order can be written as plain strings.
    static std::vector<uint64_t> hashes(const Strings& texts) {
        std::vector<uint64_t> out;
        for (const auto& t : texts) out.push_back(qev_pieces::key_hash(t));
        return out;
    }

    qev_reactive::Signal<int> revision = qev_reactive::Signal<int>::create(0);
    std::vector<std::string> log;
};

TEST(RowKeys, AreSipHash13DigestsOfTheTypedKeyValue) {
    // The digests are written out as constants, so a change in how a key is fed to the hash fails
    // here, even if the new digests are just as distinct as the old ones.
    EXPECT_EQ(qev_pieces::key_hash(std::string("a")), 0x719b50b9a4f0e9f3u);
    EXPECT_EQ(qev_pieces::key_hash(std::string("b")), 0xebd3e4fd8943240au);
    EXPECT_EQ(qev_pieces::key_hash(uint64_t{1}), 0x1e9f734161d62dd9u);
    EXPECT_EQ(qev_pieces::key_hash(std::vector<uint8_t>{'a', 'b'}), 0x0bf88e36041742d0u);
    using Texts = std::vector<std::string>;
    // A list of one text hashes like the text alone, so going from a string key to a one-element
    // list key leaves the row's identity as it was.
    EXPECT_EQ(qev_pieces::key_hash(Texts{"a"}), qev_pieces::key_hash(std::string("a")));
    // The borders between elements count. Joining with a newline would turn both sides into
    // "a\nb", and plain joining would turn both sides of the next check into "ab"; different rows
    // would then share a key.
    EXPECT_NE(qev_pieces::key_hash(Texts{"a\nb"}), qev_pieces::key_hash(Texts{"a", "b"}));
    EXPECT_NE(qev_pieces::key_hash(Texts{"ab"}), qev_pieces::key_hash(Texts{"a", "b"}));
}

TEST_F(ListPiece, PropsSayWhatTheCallbacksAndFlagsAsk) {
    auto data = std::make_shared<Strings>(Strings{"a"});
    const NodeId plain = build(list_of(data));
    auto selecting = list_of(data);
    // Only an activation callback is set here, with no selection callback, yet the props below
    // must report the list as selectable as well as activatable.
    selecting.on_activate = [](std::string) {};
    selecting.separators = 1;
    // The callback offers no actions at all, but `has_row_actions` must still be true: the flag
    // follows the presence of the callback and not its answer.
    selecting.leading_actions = [](uint64_t) { return std::vector<RowAction>{}; };
    const NodeId active = build(std::move(selecting));

    const auto p = props_of<qev_spec::ListProps>(plain);
    EXPECT_FALSE(p.selectable);
    EXPECT_FALSE(p.activatable);
    // The `plain` list leaves `separators` alone, so this is the default; the other list shows
    // that a value set by the caller is passed through.
    EXPECT_EQ(p.separators, 2);
    const auto q = props_of<qev_spec::ListProps>(active);
    EXPECT_TRUE(q.selectable);
    EXPECT_TRUE(q.activatable);
    EXPECT_TRUE(q.has_row_actions);
    EXPECT_EQ(q.separators, 1);
    EXPECT_EQ(kind_of(plain), "qev.list");
}

// Events carry row indexes, while the callbacks receive the key values found at those rows. With
// rows a and b, the indexes 0 and 1 are valid and larger ones must be filtered out.
TEST_F(ListPiece, SelectionAndActivationReportKeyValuesInRangeOnly) {
    auto data = std::make_shared<Strings>(Strings{"a", "b"});
    auto list = list_of(data);
    list.on_select = [this](std::string k) { log.push_back("select " + k); };
    list.on_selection_change = [this](std::vector<std::string> ks) {
        std::string line = "change";
        for (auto& k : ks) line += " " + k;
        log.push_back(line);
    };
    list.on_activate = [this](std::string k) { log.push_back("activate " + k); };
    const NodeId node = build(std::move(list));

    // One selected row reaches both callbacks: index 1 gives "select b" and then "change b". Index
    // 3 on the next line is past the end and reaches neither.
    post(node, events::Selected{1});
    post(node, events::Selected{3});
    // Out-of-range rows are dropped one by one and the rest keep their order, so 0, 5, 1 becomes
    // "change a b".
    post(node, events::SelectedRows{{0, 5, 1}});
    // Nothing is left once 9 is dropped, but the change is still reported, with an empty list.
    // That is the bare "change" in the log.
    post(node, events::SelectedRows{{9}});
    post(node, events::Activated{0});
    post(node, events::Activated{2});
    EXPECT_EQ(log, (Strings{"select b", "change b", "change a b", "change", "activate a"}));
}

// All the list's outside inputs are wired up before the build: a trigger, a scroll target, a
// selection and end following. At that point the target and the selection are empty, so the
// initial refresh must stand alone; afterwards each input is moved separately, with a flush in
// between to keep the order of the pushes certain.
TEST_F(ListPiece, BuildsOnceAndPushesNothingFromItsEffectsDuringTheBuild) {
    auto data = std::make_shared<Strings>(Strings{"a", "b", "c"});
    auto end = qev_reactive::Trigger::create();
    auto to = qev_reactive::Signal<std::optional<uint64_t>>::create(std::nullopt);
    auto chosen = qev_reactive::Signal<std::vector<uint64_t>>::create({});
    auto list = list_of(data);
    list.scroll_to_end = end;
    list.scroll_to = to;
    list.selection = [chosen] { return chosen.get(); };
    list.follow_end = true;
    const NodeId node = qev_reactive::with_owner(page, [&] { return std::move(list).build(root); });
    EXPECT_EQ(pushes(), (Strings{"refresh"})) << "the build's one refresh only";

    end.notify();
    qev_reactive::flush_effects();
    // Row 7 does not exist in a list of three, so the request is clamped to the last index, 3 - 1
    // = 2, and shows up as "row 2". Clearing the target afterwards pushes nothing.
    to.set(7);
    qev_reactive::flush_effects();
    to.set(std::nullopt);
    qev_reactive::flush_effects();
    chosen.set({1});
    qev_reactive::flush_effects();
    EXPECT_EQ(pushes(), (Strings{"refresh", "end", "row 2", "values 1"}));
    EXPECT_EQ(keys_of(node), hashes({"a", "b", "c"}));
    *data = {"a", "b"};
    // The keys went from a, b, c to a, b, so the rows are refreshed first and then the list
    // scrolls to its end. In the other order the scroll would aim at the old rows.
    changed();
    EXPECT_EQ(pushes(), (Strings{"refresh", "end", "row 2", "values 1", "refresh", "end"}))
        << "following the end scrolls after each push of changed rows";

    try {
        // `std::move` is only a cast here, so this call reaches the same object as the first build
        // did, and that object can tell it has been built.
        qev_reactive::with_owner(page, [&] { return std::move(list).build(root); });
        FAIL() << "a second build must stop";
    } catch (const qev::Panic& p) {
        EXPECT_STREQ(p.what(), "List built once");
    }
}

// A list built while one of its rows is already selected (a page opened on
// the selected item) shows that row from the start; the selection is handed
// over once, and then again on each change.
TEST_F(ListPiece, ASelectionPresentAtTheBuildIsHandedOverOnce) {
    // The selection holds row index 2, which is row c. The pushes record only how many rows are
    // selected, hence "values 1".
    auto chosen = qev_reactive::Signal<std::vector<uint64_t>>::create({2});
    auto list = list_of(std::make_shared<Strings>(Strings{"a", "b", "c"}));
    list.selection = [chosen] { return chosen.get(); };
    qev_reactive::with_owner(page, [&] { return std::move(list).build(root); });
    // This flush is where a second copy of the initial selection would appear if the effect
    // repeated what was already handed over.
    qev_reactive::flush_effects();
    EXPECT_EQ(pushes(), (Strings{"refresh", "values 1"}));
    // Clearing a selection is a change too and is pushed as an empty set, "values 0". A selection
    // that is empty at the build pushes nothing, as the previous test shows.
    chosen.set({});
    qev_reactive::flush_effects();
    EXPECT_EQ(pushes(), (Strings{"refresh", "values 1", "values 0"}));
}

TEST_F(ListPiece, LocalEditsChangeTheRowsPostTheirEventsAndSetTheMarker) {
    auto data = std::make_shared<Strings>(Strings{"a", "b", "c"});
    auto list = list_of(data);
    list.reorderable = true;
    list.deletable = true;
    // The guard gives three answers by target: 1 is refused, 0 is sent on to row 7, and other
    // targets are accepted as they are.
    list.reorder_guard = [](uint64_t, uint64_t to) {
        return to == 1 ? ReorderDecision::refuse() : ReorderDecision::move_to(to == 0 ? 7 : to);
    };
    list.on_move = [this](uint64_t f, uint64_t t) {
        log.push_back(fmt::format("move {} {}", f, t));
    };
    list.on_delete = [this](uint64_t i) { log.push_back(fmt::format("delete {}", i)); };
    const NodeId node = build(std::move(list));

    // The target counts positions after the row has been lifted out: taking a from a, b, c leaves
    // b, c, and inserting it at 2 gives b, c, a. The call returns the index where the row landed.
    EXPECT_EQ(qev_core::list::reorder_row(node, 0, 2), 2u);
    EXPECT_EQ(keys_of(node), hashes({"b", "c", "a"}));
    // Row 1 is c in the order b, c, a. The guard turns target 0 into 7, which is clamped to 2,
    // giving b, a, c.
    EXPECT_EQ(qev_core::list::reorder_row(node, 1, 0), 2u) << "MoveTo 7 lands on the last row";
    EXPECT_EQ(keys_of(node), hashes({"b", "a", "c"}));
    // A refused move leaves the order b, a, c and reports nothing to `on_move`, so the deletion
    // below of row 1 removes a.
    EXPECT_EQ(qev_core::list::reorder_row(node, 0, 1).error(), "reorder denied by the guard");
    EXPECT_TRUE(qev_core::list::delete_row(node, 1).has_value());
    EXPECT_EQ(keys_of(node), hashes({"b", "c"}));
    // The callbacks hear where rows really went: the second move is logged as "1 2", not with the
    // requested 0 or the guard's 7.
    EXPECT_EQ(log, (Strings{"move 0 2", "move 1 2", "delete 1"}));

    // The application follows the edits: the watch finds the marker's keys.
    sent.clear();
    *data = {"b", "c"};
    // The callbacks above only write to the log, so the strings held a, b, c until the line before
    // this one. Now they match the b, c already on show, and a refresh would be redundant.
    changed();
    EXPECT_EQ(pushes(), Strings{});
    // A change that does not match brings the application's rows back.
    *data = {"b", "a", "c"};
    changed();
    EXPECT_EQ(pushes(), (Strings{"refresh"}));
    EXPECT_EQ(keys_of(node), hashes({"b", "a", "c"}));
}

// Three nodes are set against each other: `node` permits edits but has guards, `plain` permits
// none, and `label` is not a list. All of the table's calls are refused, so `node` still has four
// rows for the successful calls at the end.
TEST_F(ListPiece, GuardedEditsAnswerTheirRefusals) {
    auto data = std::make_shared<Strings>(Strings{"a", "b", "c", "d"});
    int guard_calls = 0;
    auto guarded = list_of(data);
    guarded.reorderable = true;
    guarded.deletable = true;
    guarded.delete_guard = [](uint64_t i) { return i != 2; };
    // The guard asks for row 10 whatever the move, and counts its calls, so the test can tell
    // whether a refusal came before or after the guard was consulted.
    guarded.reorder_guard = [&](uint64_t, uint64_t) {
        ++guard_calls;
        return ReorderDecision::move_to(10);
    };
    // Actions are offered on the trailing edge only, which is what makes the request on the
    // leading edge below fail.
    guarded.trailing_actions = [](uint64_t) {
        return std::vector<RowAction>{{0, "Delete", [] {}, 0, 0}};
    };
    const NodeId node = build(std::move(guarded));
    const NodeId plain = build(list_of(data));
    const NodeId label = build(qev_pieces::Label("x"));

    using qev_core::SwipeEdge;
    using qev_core::list::delete_row;
    using qev_core::list::reorder_row;
    using qev_core::list::run_swipe_action;
    struct Case {
        const char* what;
        std::expected<void, std::string> got;
        std::string expected;
    };
    // Reordering returns an index and swiping returns a label. Dropping the success value lets
    // their results share one table with `delete_row`.
    const auto err = [](auto r) -> std::expected<void, std::string> {
        if (r) return {};
        return std::unexpected(r.error());
    };
    // The calls run while the table is being filled, not in the loop. Row 9 of `plain` shows the
    // order of the checks: whether the list allows deletion is settled before the index is. On
    // `node`, with rows 0 to 3, index 4 is the first one out of bounds.
    const Case cases[] = {
        {"no list", delete_row(label, 0), "no list at this node"},
        {"not deletable", delete_row(plain, 0), "list is not deletable"},
        {"not deletable, out of range", delete_row(plain, 9), "list is not deletable"},
        {"delete out of range", delete_row(node, 4), "row index out of bounds"},
        {"guard refuses", delete_row(node, 2), "delete denied by the guard"},
        {"not reorderable", err(reorder_row(plain, 0, 1)), "list is not reorderable"},
        {"reorder out of range", err(reorder_row(node, 0, 5)), "row index out of bounds"},
        {"no swipe actions", err(run_swipe_action(plain, 0, SwipeEdge::Trailing, 0)),
         "list has no swipe actions"},
        {"no such action", err(run_swipe_action(node, 0, SwipeEdge::Leading, 0)),
         "no such action in this row's offer"},
        {"label mismatch", err(run_swipe_action(node, 0, SwipeEdge::Trailing, 0, "Archive")),
         "the offer holds \"Delete\", expected \"Archive\" \u2014 not pressed"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.got.has_value()) << c.what;
        EXPECT_EQ(c.got.error(), c.expected) << c.what;
    }
    // The one reorder tried on `node` so far aimed at row 5 of four, and it must have been refused
    // on its range alone. This check has to precede the next call, which does ask the guard.
    EXPECT_EQ(guard_calls, 0) << "no guard is asked about a row that does not exist";
    // The guard's answer of 10 becomes 3, the last of four rows.
    EXPECT_EQ(reorder_row(node, 0, 1), 3u) << "a guard answer past the end is clamped";
    // With a label given, the action runs only if the offer holds that label; the call then
    // returns the label of the action.
    EXPECT_EQ(run_swipe_action(node, 1, SwipeEdge::Trailing, 0, "Delete"), "Delete");
}

TEST_F(ListPiece, SwipesRunTheActionsHandlerFromThePump) {
    auto data = std::make_shared<Strings>(Strings{"a", "b"});
    auto list = list_of(data);
    // The offer is made per row and the handler captures its row number by value, so the log shows
    // which row's action ran.
    list.leading_actions = [this](uint64_t row) {
        return std::vector<RowAction>{
            {0, "Pin", [this, row] { log.push_back(fmt::format("pin {}", row)); }, 0, 0}};
    };
    const NodeId node = build(std::move(list));
    // The call returns the action's label. The handler's own line, "pin 1", is checked only after
    // the posts below.
    EXPECT_EQ(qev_core::list::run_swipe_action(node, 1, qev_core::SwipeEdge::Leading, 0), "Pin");
    // Neither this event nor the next one matches an action on offer, so both are ignored and the
    // log keeps its single line.
    post(node, events::RowAction{0, 4, 0});
    post(node, events::RowAction{0, 0, 1});
    EXPECT_EQ(log, (Strings{"pin 1"}));
}

}  // namespace
}  // namespace pieces_test
