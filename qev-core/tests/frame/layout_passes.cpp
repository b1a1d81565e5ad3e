// The measure and place passes through a real tree: cache keys and limits,
// re-measuring after invalidation, right-to-left mirroring, when widgets
// move, canvas size reports, and what a flush tears down.
#include <gtest/gtest.h>

#include "qev_core/layout/scroll_layout.hpp"
#include "qev_core/layout/stack_layout.hpp"
#include "qev_spec/piece_kind.hpp"
#include "tree/tree_state.hpp"
#include "tree_fixture.hpp"

using qev_spec::PieceKind;

namespace frame_test {
namespace {

using LayoutPasses = TreeFixture;

TEST_F(LayoutPasses, ProposalsShareACacheEntryToATenth) {
    std::shared_ptr<SizedLayout> sized;
    const NodeId n = leaf(root, {10, 10}, &sized);
    // Calls the measure pass directly, without a flush, so that each call is one proposal and the
    // layout's counter shows whether the cache answered.
    const auto measure = [&](double w) { passes->layout_measure(*tree, n, {w, 20.0}); };

    measure(99.96);
    measure(100.04);
    EXPECT_EQ(sized->measures, 1) << "both are key 1000";
    measure(100.06);
    EXPECT_EQ(sized->measures, 2) << "key 1001";

    for (double w : {1.0, 2.0}) measure(w);  // the cache is full with four entries
    EXPECT_EQ(sized->measures, 4);
    ASSERT_EQ(tree->lookup(n)->measure_cache.size(), 4u);
    measure(3.0);  // a fifth distinct proposal empties it first
    ASSERT_EQ(tree->lookup(n)->measure_cache.size(), 1u);
    measure(3.0);
    measure(99.96);
    // Four measures so far, one for 3.0 and one for 99.96, whose entry was lost when the cache was
    // emptied. The repeated 3.0 came from the cache.
    EXPECT_EQ(sized->measures, 6) << "only the fifth proposal stayed cached";
}

TEST_F(LayoutPasses, InvalidationReachesAncestorsUpToABoundaryOnly) {
    std::shared_ptr<SizedLayout> a_layout, b_layout;
    auto column = std::make_shared<layout::StackLayout>(layout::StackLayout::column(0));
    const NodeId boundary =
        add(root, qev_spec::kLayoutKind, std::make_shared<layout::PassThroughLayout>(), Realise::No,
            LayoutBoundary::Yes);
    const NodeId stack = add(boundary, qev_spec::kLayoutKind, column, Realise::No);
    const NodeId a = leaf(stack, {10, 10}, &a_layout);
    leaf(stack, {10, 10}, &b_layout);
    // The first flush fills the caches and clears the marks, so what follows is due to the
    // invalidation alone.
    tree->flush();
    const int a_before = a_layout->measures;
    const int b_before = b_layout->measures;

    tree->invalidate(a);
    EXPECT_TRUE(tree->needs_layout());
    // The boundary is itself marked, so the next flush has a place to start, although the root
    // above it stays unmarked.
    EXPECT_TRUE(tree->lookup(boundary)->needs_layout);
    EXPECT_FALSE(tree->lookup(root)->needs_layout) << "the chain stops at the boundary";
    tree->flush();
    // Only an increase is checked, because the stack may measure a child more than once in one
    // pass.
    EXPECT_GT(a_layout->measures, a_before);
    EXPECT_EQ(b_layout->measures, b_before) << "the sibling answers from its cache";
    EXPECT_FALSE(tree->lookup(a)->needs_layout);
}

TEST_F(LayoutPasses, RightToLeftMirrorsWithinTheContainer) {
    for (const bool mirrored : {true, false}) {
        // Right-to-left stays on in both rounds; what changes is whether the layout wants
        // mirroring. With it the child lands at 100 - 10 - 20 = 70, without it at 10.
        rtl = true;
        const NodeId box =
            add(root, piece_kind_name(PieceKind::Container),
                std::make_shared<PlaceAtLayout>(Size{100, 50}, Rect{10, 0, 20, 10}, mirrored));
        const NodeId child = leaf(box, {20, 10});
        tree->flush();
        // The root passes its size through: the box is placed at (0, 0, 100, 50).
        EXPECT_EQ(tree->node_frame(child), (Rect{mirrored ? 70.0 : 10.0, 0, 20, 10}));
        // Removes this round's box, so the next round lays out its own box alone.
        tree->detach(box);
    }
}

TEST_F(LayoutPasses, PositionsAccumulateThroughNodesWithoutWidgets) {
    const NodeId outer =
        add(root, qev_spec::kLayoutKind,
            std::make_shared<PlaceAtLayout>(Size{300, 300}, Rect{5, 7, 200, 200}), Realise::No);
    const NodeId inner =
        add(outer, qev_spec::kLayoutKind,
            std::make_shared<PlaceAtLayout>(Size{200, 200}, Rect{10, 20, 50, 50}), Realise::No);
    const NodeId box = add(inner, piece_kind_name(PieceKind::Container),
                           std::make_shared<PlaceAtLayout>(Size{50, 50}, Rect{1, 2, 3, 4}));
    const NodeId label = leaf(box, {3, 4});
    tree->flush();
    // Neither outer nor inner has a widget, so their offsets add up on the box: 5 + 10 = 15 and 7
    // + 20 = 27. The box has one, and positions start again from zero inside it.
    EXPECT_EQ(tree->node_frame(box), (Rect{15, 27, 50, 50}));
    EXPECT_EQ(tree->node_frame(label), (Rect{1, 2, 3, 4})) << "relative to the box's widget";
}

TEST_F(LayoutPasses, AStackRowThroughTheTree) {
    for (const bool right_to_left : {false, true}) {
        rtl = right_to_left;
        const NodeId row =
            add(root, qev_spec::kLayoutKind,
                std::make_shared<layout::StackLayout>(layout::StackLayout::row(10)), Realise::No);
        const NodeId first = leaf(row, {100, 20});
        // The row treats the wrapped leaf as its own child, so the wrapper takes no room, adds no
        // spacing and gets no frame.
        const NodeId wrapper =
            add(row, qev_spec::kLayoutKind, std::make_shared<layout::PassThroughLayout>(),
                Realise::No, LayoutBoundary::No, LayoutAttributes{}.with_transparent());
        const NodeId wrapped = leaf(wrapper, {50, 20});
        const NodeId gap =
            add(row, qev_spec::kLayoutKind, std::make_shared<layout::PassThroughLayout>(),
                Realise::No, LayoutBoundary::No, LayoutAttributes{}.with_spacer());
        tree->flush();
        // 480 wide: the spacer takes 480 - 100 - 50 - 2 * 10.
        const auto x = [&](double left, double width) {
            return right_to_left ? 480 - left - width : left;
        };
        EXPECT_EQ(tree->node_frame(row), (Rect{0, 0, 480, 20}));
        EXPECT_EQ(tree->node_frame(first), (Rect{x(0, 100), 0, 100, 20}));
        EXPECT_EQ(tree->node_frame(wrapped), (Rect{x(110, 50), 0, 50, 20}));
        EXPECT_EQ(tree->node_frame(gap), (Rect{x(170, 310), 0, 310, 0}));
        EXPECT_FALSE(tree->node_frame(wrapper)) << "a transparent node is laid out through";
        tree->detach(row);
    }
}

TEST_F(LayoutPasses, SmallStepsAddUpUntilTheWidgetMoves) {
    // The test keeps hold of the layout so that it can change the frame between flushes.
    auto place = std::make_shared<PlaceAtLayout>(Size{300, 300}, Rect{0, 0, 20, 10});
    const NodeId holder = add(root, qev_spec::kLayoutKind, place, Realise::No);
    const NodeId child = leaf(holder, {20, 10});
    tree->flush();
    ASSERT_EQ(moves().size(), 1u);

    const auto step_to = [&](double x) {
        fake->clear_log();
        place->frame.x = x;
        // Changing the layout object marks nothing by itself; without this call the flush would
        // have nothing to do.
        tree->invalidate(holder);
        tree->flush();
        EXPECT_EQ(tree->node_frame(child)->x, x) << "reads see the layout frame";
        return moves().size();
    };
    // Steps are measured from where the widget was last put, not from the last layout. From 0 to
    // 0.2 is within the quarter point; 0.4 is beyond it and moves the widget; 0.6 is again just
    // 0.2 away.
    EXPECT_EQ(step_to(0.2), 0u);
    EXPECT_EQ(step_to(0.4), 1u) << "0.4 from where the widget was put";
    EXPECT_EQ(passes->applied_frame(child)->x, 0.4);
    EXPECT_EQ(step_to(0.6), 0u);
    EXPECT_EQ(step_to(0.6), 0u) << "an unchanged layout moves nothing";
}

TEST_F(LayoutPasses, CanvasReportsEachSizeChangeBeyondTheTolerance) {
    auto place = std::make_shared<PlaceAtLayout>(Size{300, 300}, Rect{0, 0, 100, 50});
    const NodeId holder = add(root, qev_spec::kLayoutKind, place, Realise::No);
    const NodeId canvas = add(holder, piece_kind_name(PieceKind::Canvas),
                              std::make_shared<SizedLayout>(Size{100, 50}));
    const auto flush_with_width = [&](double w) {
        posted.clear();
        place->frame.width = w;
        // The holder is marked because its layout decides the canvas width. The size reported is
        // the one placed, not the 100 by 50 the canvas measures for itself.
        tree->invalidate(holder);
        tree->flush();
        return posted.size();
    };
    EXPECT_EQ(flush_with_width(100), 1u);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].node, canvas);
    EXPECT_EQ(posted[0].event, tree::NodeEvent(tree::events::Resized{100, 50}));
    // 100.1 is within a quarter point of the reported 100, so the canvas hears nothing; 120 is
    // reported.
    EXPECT_EQ(flush_with_width(100.1), 0u);
    EXPECT_EQ(flush_with_width(120), 1u);
}

TEST_F(LayoutPasses, FlushRunsOnlyWhenLayoutIsNeeded) {
    const NodeId gone = leaf(root, {10, 10});
    tree->flush();
    // Detaching only queues the widget for removal; it is released in a flush that actually lays
    // out.
    tree->detach(gone);
    ASSERT_FALSE(qev_core::tree::TreeState::pending_removals(*tree).empty());

    // With the flag down, the queued removal is the only work left, and that is not enough to make
    // a flush run.
    tree->clear_needs_layout();
    fake->clear_log();
    tree->flush();
    EXPECT_TRUE(fake->log().empty()) << "nothing is torn down without a layout change";

    tree->request_layout();
    tree->flush();
    EXPECT_EQ(fake->calls("release_widget").size(), 1u);
    EXPECT_TRUE(qev_core::tree::TreeState::pending_removals(*tree).empty());
    EXPECT_FALSE(passes->applied_frame(gone)) << "moves of removed nodes are forgotten";
}

TEST_F(LayoutPasses, RootsArePlacedAtTheirEntrySize) {
    // Far larger than the window, to show that content cannot stretch a root beyond the 480 by 640
    // it was entered with.
    leaf(root, {2000, 3000});
    tree->flush();
    EXPECT_EQ(tree->node_frame(root), (Rect{0, 0, 480, 640}));
    EXPECT_TRUE(fake->calls("move_child").size() == 1u) << "only the leaf; roots are not moved";
}

TEST_F(LayoutPasses, ScrollContentSizeReachesTheWidget) {
    const NodeId scroll = add(root, piece_kind_name(PieceKind::Scroll),
                              std::make_shared<layout::ScrollLayout>(layout::Axis::Vertical));
    leaf(scroll, {100, 900});
    tree->flush();
    // A vertical scroll gives its content the full width of 480 and lets the height grow to the
    // child's 900, so the content is wider than the leaf and taller than the window.
    EXPECT_EQ(tree->lookup(scroll)->content_size, (Size{480, 900}));
    EXPECT_EQ(fake->calls("set_content_size").size(), 1u);
}

TEST_F(LayoutPasses, BaselinesAreCachedUntilTheNodeIsMarked) {
    fake->script.baseline = 12.0;
    const NodeId label =
        add(root, piece_kind_name(PieceKind::Label), std::make_shared<layout::NativeLayout>());
    tree->flush();
    // Starts the count from zero, so that baseline questions asked during the flush are left out.
    fake->clear_log();
    EXPECT_EQ(passes->node_baseline(*tree, label, 50, 20), 12.0);
    EXPECT_EQ(passes->node_baseline(*tree, label, 50, 20), 12.0);
    EXPECT_EQ(fake->calls("native_baseline").size(), 1u);
    // Marks the label without a flush, so the cached baseline for 50 by 20 is still there but must
    // not be used: the toolkit is asked a second time.
    tree->invalidate(label);
    passes->node_baseline(*tree, label, 50, 20);
    EXPECT_EQ(fake->calls("native_baseline").size(), 2u) << "bypassed while marked";
}

}  // namespace
}  // namespace frame_test
