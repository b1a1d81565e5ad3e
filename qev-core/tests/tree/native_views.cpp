// Widgets of native descendants land in their nearest native ancestor's widget
// at the index that counts the native views before them, and leave it again
// when their nodes are detached.
#include <gtest/gtest.h>

#include "qev_spec/piece_kind.hpp"
#include "tree/tree_state.hpp"
#include "tree_fixture.hpp"

using qev_spec::PieceKind;

namespace tree_test {
namespace {

// The root holds a, then plain b with two natives, then target. Before target come a and the two
// under b, which makes 3; before b2 come a and its native sibling, which makes 2. The plain node b
// adds nothing itself.
TEST(NativeViews, IndexBeforeCountsNativeViewsThroughNonNativeNodes) {
    TreeFixture f;
    const NodeId a = f.native_under(f.root);
    const NodeId b = f.plain_under(f.root);
    f.native_under(b);
    const NodeId b2 = f.native_under(b);
    const NodeId target = f.native_under(f.root);
    EXPECT_EQ(f.tree.native_index_before(f.root, target), 3u);
    EXPECT_EQ(f.tree.native_index_before(f.root, b2), 2u);
    EXPECT_EQ(f.tree.native_index_before(f.root, a), 0u);
}

TEST(NativeViews, AttachingANonNativeSubtreeAttachesEachViewAtItsOwnIndex) {
    TreeFixture f;
    const NodeId first = f.native_under(f.root);
    const NodeId last = f.native_under(f.root);
    // A detached group of three natives, one nested one level deeper.
    const NodeId group = f.plain();
    const NodeId g1 = f.native();
    f.tree.attach(group, g1);
    const NodeId inner = f.plain();
    f.tree.attach(group, inner);
    const NodeId g2 = f.native();
    const NodeId g3 = f.native();
    f.tree.attach(inner, g2);
    f.tree.attach(inner, g3);
    f.fake.clear_log();

    // Child position 1 becomes native index 1 because one native, first, stands before it. The
    // group's views then take 1, 2 and 3 in tree order, whatever their depth, and last moves on to
    // 4.
    f.tree.attach_at(f.root, group, 1);
    const std::string w = f.widget_name(f.root);
    EXPECT_EQ(f.fake.calls("attach_child"),
              (std::vector<std::string>{"attach_child(" + w + ", " + f.widget_name(g1) + ", 1)",
                                        "attach_child(" + w + ", " + f.widget_name(g2) + ", 2)",
                                        "attach_child(" + w + ", " + f.widget_name(g3) + ", 3)"}));
    // The calls alone would not show where the existing widgets ended up, so the final order
    // inside the root's widget is checked too.
    EXPECT_EQ(f.fake.names_of_children(*f.fake.widget(*f.tree.native_view_of(f.root))),
              f.widget_name(first) + "," + f.widget_name(g1) + "," + f.widget_name(g2) + "," +
                  f.widget_name(g3) + "," + f.widget_name(last));
}

TEST(NativeViews, AttachAtBeyondTheEndAppends) {
    TreeFixture f;
    const NodeId a = f.native_under(f.root);
    const NodeId b = f.native();
    // Position 99 is cut down to the end of the child list. The root has one child, so the new
    // node becomes its second and its widget goes in at index 1.
    f.tree.attach_at(f.root, b, 99);
    EXPECT_EQ(f.tree.lookup(f.root)->children, (std::vector<NodeId>{a, b}));
    // Attaching a has already logged a call, so the one of interest is the last.
    EXPECT_EQ(f.fake.calls("attach_child").back(),
              "attach_child(" + f.widget_name(f.root) + ", " + f.widget_name(b) + ", 1)");
}

TEST(NativeViews, DetachTakesWidgetsOutAndTearsThemDownAtTheNextFlush) {
    TreeFixture f;
    const NodeId group = f.plain_under(f.root);
    const NodeId x = f.native_under(group);
    // A kind other than the default label shows that each teardown hook is called under the name
    // of its own node's kind.
    const NodeId y = f.native_under(group, "qev.piece.media");
    // The names are taken while the nodes live. After the detach their ids answer no view, and the
    // shorthand would return "none".
    const std::string wx = f.widget_name(x), wy = f.widget_name(y), root = f.widget_name(f.root);
    f.fake.clear_log();

    f.tree.detach(group);
    // Only the natives cause calls, in tree order. The plain group has no widget to take out, and
    // nothing is released yet.
    EXPECT_EQ(f.fake.log(), (std::vector<std::string>{"detach_child(" + root + ", " + wx + ")",
                                                      "detach_child(" + root + ", " + wy + ")"}));
    EXPECT_FALSE(f.tree.is_live(x));
    // Both widgets wait in the removal queue, still alive although their nodes are gone.
    EXPECT_EQ(qev_core::tree::TreeState::pending_removals(f.tree).size(), 2u);
    f.fake.clear_log();
    f.tree.flush();
    // The flush finishes one widget before starting the next, and calls the hook before the
    // release so that the hook still has a widget to work on.
    EXPECT_EQ(f.fake.log(),
              (std::vector<std::string>{
                  "call_named_hook(qev.label, " + wx + ")", "release_widget(" + wx + ")",
                  "call_named_hook(qev.piece.media, " + wy + ")", "release_widget(" + wy + ")"}));
    EXPECT_EQ(f.fake.live_widgets(), (std::vector<std::string>{root}));
}

TEST(NativeViews, RemovingAListReleasesItsCellWidgetsAtOnce) {
    TreeFixture f;
    const NodeId list = f.native_under(f.root, piece_kind_name(PieceKind::List));
    const NodeId cell = f.native(piece_kind_name(PieceKind::ListCell));
    const NodeId row_label = f.native();
    f.tree.attach(cell, row_label);
    // The cell is never attached to the list as a child; the row entry in the list's model is its
    // only link. Removing the list must therefore go through the model to find the cell and its
    // label.
    qev_core::tree::TreeState::list_models(f.tree)[list].rows.push_back(
        RowEntry{.key = 5, .cell = cell});
    const std::string wl = f.widget_name(list), wc = f.widget_name(cell),
                      wr = f.widget_name(row_label);

    f.tree.detach(list);
    EXPECT_FALSE(f.tree.is_live(cell));
    EXPECT_FALSE(f.tree.is_live(row_label));
    EXPECT_TRUE(qev_core::tree::TreeState::list_models(f.tree).empty());
    // The cell's widget belongs to the list widget: released now, not queued.
    std::vector<std::string> queued;
    for (const PendingRemoval& p : qev_core::tree::TreeState::pending_removals(f.tree))
        queued.push_back(f.fake.name(p.widget));
    // The label inside the cell is queued like any other native, so only the cell's own widget is
    // treated differently.
    EXPECT_EQ(queued, (std::vector<std::string>{wl, wr}));
    // No flush has run, so a count of 0 here proves that the cell's widget was released by the
    // detach itself.
    EXPECT_EQ(f.fake.widget_by_id(std::stoi(wc.substr(1)))->refs, 0);
}

TEST(NativeViews, SetChildrenInvalidatesOnlyWhenTheOrderChanges) {
    TreeFixture f;
    const NodeId parent = f.plain_under(f.root);
    const NodeId a = f.native_under(parent);
    const NodeId b = f.native_under(parent);
    // Building the tree may have left marks on both nodes and on the tree itself. All three are
    // cleared so that the next checks see only what set_children does.
    f.tree.lookup(parent)->needs_layout = false;
    f.tree.lookup(f.root)->needs_layout = false;
    f.tree.clear_needs_layout();
    // The same children in the same order count as no change, so nothing is marked.
    f.tree.set_children(parent, {a, b});
    EXPECT_FALSE(f.tree.lookup(parent)->needs_layout);
    EXPECT_FALSE(f.tree.needs_layout());
    // A swapped order marks the parent and carries on up to the root, since the plain parent is
    // not a layout boundary.
    f.tree.set_children(parent, {b, a});
    EXPECT_TRUE(f.tree.lookup(parent)->needs_layout);
    EXPECT_TRUE(f.tree.lookup(f.root)->needs_layout);
    EXPECT_EQ(f.tree.lookup(parent)->children, (std::vector<NodeId>{b, a}));
}

// Building a long container attaches each child at the end: the index of its
// widget must not be found by walking every sibling before it again, or a
// list of thousands of children takes time in the square of its length.
TEST(NativeViews, AppendingManyChildrenVisitsEachSiblingAFewTimesOnly) {
    struct Case {
        const char* name;
        bool parent_is_native;
        bool wrap_each_child;  // each child a plain node holding one native
    };
    // The two flags give four combinations, which differ in where the widgets land and in whether
    // a native is attached directly or one level down.
    const Case cases[] = {{"native parent, native children", true, false},
                          {"plain parent, native children", false, false},
                          {"plain parent, wrapped children", false, true},
                          {"native parent, wrapped children", true, true}};
    constexpr std::size_t kChildren = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f;
        // With a plain parent this widget shares the root's widget with the new ones, so each
        // native index is one higher than the position in the list. Code that took one for the
        // other would fail.
        f.native_under(f.root);  // a widget before the container's own
        const NodeId parent = c.parent_is_native
                                  ? f.native_under(f.root, piece_kind_name(PieceKind::Container))
                                  : f.plain_under(f.root);
        // The widgets land in the nearest native ancestor: the parent itself if it is native,
        // otherwise the root.
        const NodeId container = c.parent_is_native ? parent : f.root;
        std::vector<NodeId> natives;
        // The counter runs for the tree's whole life, so the visits made during setup are
        // subtracted.
        const std::size_t before = f.tree.sibling_visits();
        for (std::size_t i = 0; i < kChildren; ++i) {
            const NodeId n = f.native();
            if (c.wrap_each_child) {
                // Built as pieces build: the wrapper first, then its content.
                const NodeId wrapper = f.plain_under(parent);
                // The wrapper is already in the tree but empty, so the widget's index has to be
                // worked out from an attach one level below the long container.
                f.tree.attach(wrapper, n);
            } else {
                f.tree.attach(parent, n);
            }
            natives.push_back(n);
            // True once, at i = 500. The insertion at the front moves every later widget up by
            // one, so an index remembered from before it would be wrong for the next append.
            if (i == kChildren / 2) {
                // One child put first in the middle of the run: the appends
                // after it still land at the end.
                const NodeId first = f.native();
                f.tree.attach_at(parent, first, 0);
                natives.insert(natives.begin(), first);
            }
        }
        // The limit is 8000 visits for 1000 children. Walking all earlier siblings on each append
        // would take about 1000 * 999 / 2 = 499500.
        EXPECT_LT(f.tree.sibling_visits() - before, 8 * kChildren);
        std::string expected;
        // Under a plain parent the root's own first widget comes before the new ones. Under a
        // native parent the list starts empty, because that widget lies outside the container.
        if (!c.parent_is_native) expected = f.widget_name(f.tree.lookup(f.root)->children.front());
        for (NodeId n : natives) {
            if (!expected.empty()) expected += ",";
            expected += f.widget_name(n);
        }
        EXPECT_EQ(f.fake.names_of_children(*f.fake.widget(*f.tree.native_view_of(container))),
                  expected);
    }
}

}  // namespace
}  // namespace tree_test
