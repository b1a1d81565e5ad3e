// Root entries, windows, snapshots and scrolling through the core passes.
#include <gtest/gtest.h>

#include "qev_core/frame/platform_queries.hpp"
#include "qev_spec/piece_kind.hpp"
#include "tree_fixture.hpp"

using qev_spec::PieceKind;

namespace frame_test {
namespace {

using tree::OpenWindowOutcome;
using tree::ScrollEdge;
using tree::ScrollMotion;

using Roots = TreeFixture;

// The root is named by the fixture's default size of 480 by 640, and the first flush clears any
// layout marks left by setup, so the flags read later come from set_root_size alone.
TEST_F(Roots, RootSizeChangesOnlyOnARealChange) {
    tree->flush();
    // This repeats the size the root already has, so neither the tree nor the root node may be
    // marked for layout.
    tree->set_root_size(480, 640);
    EXPECT_FALSE(tree->needs_layout());
    EXPECT_FALSE(tree->lookup(root)->needs_layout);
    // A difference of a thousandth already counts as a change: there is no tolerance and no
    // rounding. The call returns the size now in force and marks both the tree and the root.
    EXPECT_EQ(tree->set_root_size(480.001, 640), (Size{480.001, 640}));
    EXPECT_TRUE(tree->needs_layout());
    EXPECT_TRUE(tree->lookup(root)->needs_layout);
    tree->flush();
    // The layout pass must carry the fraction through to the root's frame unrounded.
    EXPECT_EQ(tree->node_frame(root)->width, 480.001);
}

TEST_F(Roots, WindowsAddRootsOrLeaveNothingBehind) {
    // Taken before the failing open, so that a node left over from it would show up in the count.
    const std::size_t live = tree->live_count();
    // The script decides what the fake toolkit answers to the next open_window call.
    fake->script.window_outcome = OpenWindowOutcome::Failed;
    const auto failed = tree->open_window(qev::AnyValue{}, 800, 600, false);
    EXPECT_EQ(failed.outcome, OpenWindowOutcome::Failed);
    EXPECT_EQ(tree->live_count(), live);
    EXPECT_EQ(tree->roots().size(), 1u);

    fake->script.window_outcome = OpenWindowOutcome::Created;
    const auto made = tree->open_window(qev::AnyValue{}, 800, 600, true);
    ASSERT_EQ(made.outcome, OpenWindowOutcome::Created);
    // This has to be an assertion that stops the test, because the next line indexes the second
    // entry.
    ASSERT_EQ(tree->roots().size(), 2u);
    EXPECT_EQ(tree->roots()[1].node, made.node);
    EXPECT_EQ(tree->node_kind(made.node), piece_kind_name(PieceKind::Container));
    EXPECT_TRUE(tree->lookup(made.node)->layout_boundary);
    // The leaf is far smaller than the window, so the 800 by 600 frame below can only come from
    // the window size and not from the content.
    leaf(made.node, {10, 10});
    tree->flush();
    EXPECT_EQ(tree->node_frame(made.node), (Rect{0, 0, 800, 600}));

    // Removing a root with others beside it drops its entry and its nodes.
    tree->remove_root(made.node);
    EXPECT_EQ(tree->roots().size(), 1u);
    EXPECT_FALSE(tree->is_live(made.node));
}

// With one entry left, remove_root kills the node but keeps the entry. first_root() therefore
// still returns an id, which is now dead, and code that uses it has to cope with that.
TEST_F(Roots, TheOnlyRootEntryIsNeverRemoved) {
    tree->remove_root(root);
    ASSERT_EQ(tree->roots().size(), 1u);
    EXPECT_EQ(tree->first_root(), root);
    EXPECT_FALSE(tree->is_live(root));
    tree->flush();  // a dead root lays out as nothing
}

TEST_F(Roots, AdoptedRootsJoinTheLayout) {
    // The node is created without a widget because adopt_root brings one along below.
    const NodeId node = tree->create_node(piece_kind_name(PieceKind::Container), qev::AnyRef{},
                                          std::make_shared<layout::PassThroughLayout>(), {},
                                          Realise::No, LayoutBoundary::Yes, tree::OwnerKey{});
    const auto widget = fake->new_widget("window");
    EXPECT_TRUE(tree->adopt_root(node, widget, 300, 200));
    // The later size replaces the one given at adoption, so the frame after the flush is 310 wide
    // and not 300.
    EXPECT_EQ(tree->set_size_of_root(node, 310, 200), (Size{310, 200}));
    tree->flush();
    EXPECT_EQ(tree->node_frame(node), (Rect{0, 0, 310, 200}));
    // An id that does not belong to this tree is refused with false instead of gaining a root
    // entry.
    EXPECT_FALSE(tree->adopt_root(NodeId{9, 9}, widget, 1, 1));
}

TEST_F(Roots, Snapshots) {
    EXPECT_TRUE(tree->snapshot(root).ok());
    EXPECT_EQ(fake->calls("snapshot_window_png").size(), 1u);
    // This node is live but has no widget, so there is nothing native to capture and the snapshot
    // reports an error. The leaf below differs in being realised, and succeeds.
    const NodeId plain = add(root, qev_spec::kLayoutKind,
                             std::make_shared<layout::PassThroughLayout>(), Realise::No);
    EXPECT_EQ(tree->snapshot(plain).error, "window is gone");
    EXPECT_TRUE(tree->snapshot(leaf(root, {1, 1})).ok());
}

// The first three checks pin fixed answers, while the last one compares the tree's answer with the
// free function for the same number.
TEST_F(Roots, PlatformQueriesGoThroughTheTree) {
    EXPECT_EQ(tree->capability(33), tree::Capability::DrivenByToolkit);
    EXPECT_EQ(tree->capability(47), tree::Capability::Unavailable);
    EXPECT_EQ(tree->capability(255), tree::Capability::Unavailable);
    EXPECT_EQ(tree->capability(28), frame::capability(28));
}

// Puts one scroll node with a 200 by 100 viewport under the root. It is laid out once before each
// test, because edge and offset targets are worked out from its size.
class Scrolling : public TreeFixture {
  protected:
    Scrolling() {
        scroll = add(root, piece_kind_name(PieceKind::Scroll),
                     std::make_shared<PlaceAtLayout>(Size{200, 100}, Rect{0, 0, 200, 100}));
        tree->flush();
        // Drops the calls made while building and laying out, so that an empty log later means the
        // test itself caused no native call.
        fake->clear_log();
    }
    // Gives the text of the latest native scroll, or an empty string if there was none, so a
    // missing call fails the search in the test instead of reading the back of an empty vector.
    std::string last_scroll() {
        const auto calls = fake->calls("scroll_adjust");
        return calls.empty() ? "" : calls.back();
    }
    NodeId scroll;
};

TEST_F(Scrolling, EdgesAndOffsets) {
    struct Case {
        tree::ScrollTarget target;
        std::optional<Size> content;
        const char* rect;  // x, y, width, height as the fake records them
    };
    // An edge becomes a 1 by 1 rectangle just inside the content: Bottom of 900 gives y = 900 - 1
    // = 899. Content 0.5 high would give -0.5, which is held at 0. An offset keeps the viewport's
    // size, 200 by 100, at the given point.
    const Case cases[] = {
        {ScrollEdge::Top, Size{200, 900}, "0, 0, 1, 1"},
        {ScrollEdge::Leading, Size{200, 900}, "0, 0, 1, 1"},
        {ScrollEdge::Bottom, Size{200, 900}, "0, 899, 1, 1"},
        {ScrollEdge::Bottom, Size{200, 0.5}, "0, 0, 1, 1"},
        {ScrollEdge::Trailing, std::nullopt, "199, 0, 1, 1"},  // the scroll's own width
        {tree::ScrollOffset{30, 40}, Size{200, 900}, "30, 40, 200, 100"},
    };
    for (const Case& k : cases) {
        // Written straight onto the node, so each row sets its own content size and the row with
        // no value also clears the one before it.
        tree->lookup(scroll)->content_size = k.content;
        EXPECT_TRUE(tree->scroll_to(scroll, k.target, ScrollMotion::Animated));
        EXPECT_NE(last_scroll().find(k.rect), std::string::npos) << last_scroll();
    }
}

// A live node that is not a scroll and an id unknown to the tree both answer false.
TEST_F(Scrolling, WhatCannotBeScrolled) {
    const NodeId label = leaf(root, {1, 1});
    EXPECT_FALSE(tree->scroll_to(label, ScrollEdge::Top, ScrollMotion::Jump));
    EXPECT_FALSE(tree->scroll_to(NodeId{7, 77}, ScrollEdge::Top, ScrollMotion::Jump));
    // An unknown element id answers false without looking at the node.
    EXPECT_FALSE(tree->scroll_to(scroll, tree::ScrollToElement{"nowhere"}, ScrollMotion::Jump));
    // None of the three refusals above may reach the toolkit.
    EXPECT_TRUE(fake->calls("scroll_adjust").empty());
    try {
        // A reveal target is a broken precondition here, not a refusal: such targets belong to
        // scroll_reveal, so scroll_to panics instead of returning false.
        tree->scroll_to(scroll, tree::ScrollRevealNode{}, ScrollMotion::Jump);
        FAIL() << "no panic";
    } catch (const qev::Panic& p) {
        EXPECT_STREQ(p.what(),
                     "internal error: entered unreachable code: routed to scroll_reveal above");
    }
}

TEST_F(Scrolling, RevealAddsTheNativeAncestorsBelowTheScroll) {
    // scroll > outer (native, at 0, 0) > gap (no widget, at 5, 6 in outer) > inner (native,
    // 7, 8 further) > target (at 1, 2 in inner): 1 + 7 + 5 and 2 + 8 + 6 in the scroll.
    tree->detach(scroll);
    // Replaces the fixture's scroll by one whose child is 300 by 300, larger than the viewport.
    scroll = add(root, piece_kind_name(PieceKind::Scroll),
                 std::make_shared<PlaceAtLayout>(Size{200, 100}, Rect{0, 0, 300, 300}));
    // Each PlaceAtLayout positions the child of its node, so the 5, 6 given to outer is where gap
    // lies, and the 7, 8 given to gap is where inner lies.
    const NodeId outer = add(scroll, piece_kind_name(PieceKind::Container),
                             std::make_shared<PlaceAtLayout>(Size{300, 300}, Rect{5, 6, 100, 100}));
    // This node has no widget, yet its own offset must still count: leaving out 5, 6 would give 8,
    // 10 instead of 13, 16.
    const NodeId gap =
        add(outer, qev_spec::kLayoutKind,
            std::make_shared<PlaceAtLayout>(Size{100, 100}, Rect{7, 8, 50, 50}), Realise::No);
    const NodeId inner = add(gap, piece_kind_name(PieceKind::Container),
                             std::make_shared<PlaceAtLayout>(Size{50, 50}, Rect{1, 2, 10, 10}));
    const NodeId target = leaf(inner, {10, 10});
    tree->flush();
    fake->clear_log();
    EXPECT_TRUE(tree->scroll_reveal(target, ScrollMotion::Jump));
    EXPECT_NE(last_scroll().find("13, 16, 10, 10"), std::string::npos) << last_scroll();

    tree->set_element_id(target, "deep");
    // The element id finds the target and the scroll above it, so the call succeeds even though
    // the node passed in is the root, which is not a scroll.
    EXPECT_TRUE(tree->scroll_to(root, tree::ScrollToElement{"deep"}, ScrollMotion::Jump));
    EXPECT_FALSE(tree->scroll_reveal(scroll, ScrollMotion::Jump))
        << "no scroll above the scroll itself";
}

}  // namespace
}  // namespace frame_test
