// The tree's warnings name what was missing, and the native-view search for
// gestures stops after sixteen nodes.
#include <gtest/gtest.h>

#include "qev_test/log_capture.hpp"
#include "tree_fixture.hpp"

namespace tree_test {
namespace {

// Builds a single line of plain nodes under the root, returns the topmost and stores the deepest
// in last. The count includes the top, so 16 means the top and 15 more below it; with a count of 1
// both are the same node.
NodeId chain_of_plain_nodes(TreeFixture& f, int count, NodeId* last) {
    const NodeId top = f.plain_under(f.root);
    NodeId at = top;
    for (int i = 1; i < count; ++i) at = f.plain_under(at);
    *last = at;
    return top;
}

TEST(Diagnostics, GestureSearchTestsSixteenNodesThenWarns) {
    TreeFixture f;
    qev_test::LogCapture log;
    NodeId last;
    // The target counts as the first node tested, so these sixteen plain nodes use up the whole
    // search.
    const NodeId top = chain_of_plain_nodes(f, 16, &last);
    f.native_under(last);  // the 17th node is native: out of reach
    f.tree.enable_gesture(top, GestureKind::Tap);
    // The whole list is compared, so a second warning would fail the test as surely as a missing
    // one.
    EXPECT_EQ(log.messages("qev_core::tree"),
              (std::vector<std::string>{
                  "enable_gesture(Tap) found no native view under the target node — the gesture "
                  "will not fire natively (attach it to a piece with a native handle)"}));
    EXPECT_TRUE(f.fake.calls("install_gestures").empty());
}

TEST(Diagnostics, GestureFoundDownTheChainUsesTheCallersId) {
    TreeFixture f;
    qev_test::LogCapture log;
    NodeId last;
    // Fifteen plain nodes put the native one in sixteenth place, the last that the search still
    // tests. Together with the test above this fixes the limit from both sides.
    const NodeId top = chain_of_plain_nodes(f, 15, &last);
    const NodeId view = f.native_under(last);
    f.tree.enable_gesture(top, GestureKind::Pinch);
    // The gesture is installed on the widget that was found but carries the packed id of the node
    // it was asked for, not the id of the node owning the widget.
    EXPECT_EQ(f.fake.calls("install_gestures"),
              (std::vector<std::string>{"install_gestures(" + f.widget_name(view) + ", " +
                                        qev_test::hex_word(top.pack()) + ", Pinch)"}));
    EXPECT_TRUE(log.records().empty());
}

// A node without a view of its own keeps its gestures for the view its
// chain reaches: a view put in place of the one it had (a branch shown in
// place of another) gets them with the node's id; a view that the search
// would not reach (beside another child) does not.
TEST(Diagnostics, AGestureFollowsTheViewThatReplacesTheOneItWasOn) {
    TreeFixture f;
    const NodeId branch_point = f.plain_under(f.root);
    const NodeId inner = f.plain_under(branch_point);
    f.native_under(inner);
    f.tree.enable_gesture(branch_point, GestureKind::Tap);
    // A second gesture checks that the replacement view gets all of the node's gestures, in the
    // order they were enabled.
    f.tree.enable_gesture(branch_point, GestureKind::Hover);
    // Drops the installs made on the first view, so that only those on its replacement are
    // compared.
    f.fake.clear_log();
    f.tree.detach(inner);
    // The plain node joins first and brings no view. The gestures can only be installed once the
    // native node is attached below it, two levels under the node that holds them.
    const NodeId replaced = f.plain_under(branch_point);
    const NodeId view = f.native_under(replaced);
    const std::string id = qev_test::hex_word(branch_point.pack());
    EXPECT_EQ(f.fake.calls("install_gestures"),
              (std::vector<std::string>{
                  "install_gestures(" + f.widget_name(view) + ", " + id + ", Tap)",
                  "install_gestures(" + f.widget_name(view) + ", " + id + ", Hover)"}));
    f.fake.clear_log();
    // This view is a second child beside the one already there. The gestures stay with the view
    // they have, and nothing is installed again.
    f.native_under(branch_point);
    EXPECT_TRUE(f.fake.calls("install_gestures").empty());
}

TEST(Diagnostics, NoNativeViewWarningsForFocusAndContextMenus) {
    TreeFixture f;
    qev_test::LogCapture log;
    const NodeId empty = f.plain_under(f.root);
    // Two plain children give the search something to look through and still no view to find.
    f.plain_under(empty);
    f.plain_under(empty);
    f.tree.set_focusable(empty);
    f.tree.context_menu(empty, qev::AnyValue::of(std::vector<std::string>{"entry"}));
    EXPECT_EQ(log.messages("qev_core::tree"),
              (std::vector<std::string>{
                  "set_focusable found no native view under the target node — the piece will not "
                  "join the focus order",
                  "context_menu on a subtree with no native view — menu dropped"}));
    EXPECT_TRUE(f.fake.calls("context_menu").empty());
}

TEST(Diagnostics, ContextMenuGoesToTheFirstNativeDescendant) {
    TreeFixture f;
    const NodeId group = f.plain_under(f.root);
    const NodeId first = f.native_under(group);
    f.native_under(group);
    // The menu goes out with the id of the node whose widget was found, unlike a gesture, which
    // keeps the id of the node it was asked for.
    f.tree.context_menu(group, {});
    EXPECT_EQ(f.fake.calls("context_menu"),
              (std::vector<std::string>{"context_menu(" + f.widget_name(first) + ", " +
                                        qev_test::hex_word(first.pack()) + ")"}));
}

TEST(Diagnostics, SelectableRebuildAfterATweakWarnsAndSwapsTheWidget) {
    TreeFixture f;
    qev_test::LogCapture log;
    const NodeId n = f.native_under(f.root);
    const std::string before = f.widget_name(n);
    f.tree.selectable(n, true);
    EXPECT_EQ(f.widget_name(n), before) << "no rebuild, nothing changes";
    // From here on the fake answers a selectable call by building a new widget. The call above ran
    // without this and kept the same one.
    f.fake.script.rebuild_on_selectable = true;
    // The warning concerns a rebuild of a widget that has been tweaked, so the node is marked
    // before the second call.
    f.tree.mark_tweaked(n);
    f.tree.selectable(n, true);
    EXPECT_NE(f.widget_name(n), before);
    // A widget name is one letter followed by its number, so dropping the first character gives
    // the id. The old widget has to be looked up this way because the node now leads to the new
    // one.
    EXPECT_EQ(f.fake.widget_by_id(std::stoi(before.substr(1)))->refs, 0)
        << "the old widget lost the tree's reference";
    // A fatal check, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(log.messages("qev_core::tree").size(), 1u);
    EXPECT_TRUE(log.messages("qev_core::tree")[0].starts_with("`.selectable()` rebuilt"));
}

}  // namespace
}  // namespace tree_test
