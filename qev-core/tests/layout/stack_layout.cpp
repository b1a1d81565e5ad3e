// Stack sizing, placement and baselines: free space goes only to flexible
// children, overflow shrinks late children first, and nothing is stretched.
#include "qev_core/layout/stack_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_children.hpp"

namespace {

using namespace layout_test;
using qev_core::layout::Alignment;
using qev_core::layout::Axis;
using qev_core::layout::StackLayout;

// Attributes that turn a child into free space: the stack gives it what siblings and gaps leave
// over and ignores the size the child was created with.
const LayoutAttributes spacer = LayoutAttributes{}.with_spacer();

// The spacer's width is what remains after the fixed children and both gaps: 300 - 100 - 50 - 2 *
// 10 = 130. It starts at 100 + 10 = 110, and the right child at 110 + 130 + 10 = 250, so the row
// ends exactly at 300.
TEST(StackLayout, SpacerTakesTheFreeSpaceOfARow) {
    FakeChildren c;
    const NodeId left = c.fixed({100, 20});
    // The oversized 999 by 999 is deliberate: if the row used it, neither the measured height of
    // 20 nor the frames below would come out.
    const NodeId gap = c.fixed({999, 999}, spacer);
    const NodeId right = c.fixed({50, 20});
    const std::vector<NodeId> ids{left, gap, right};
    const auto row = StackLayout::row(10);

    EXPECT_EQ(row.measure(c, ids, {300.0, std::nullopt}), (Size{300, 20}));
    EXPECT_EQ(c.measure_count(gap), 0) << "spacers are never measured";

    c.clear_records();
    row.place(c, ids, Rect{0, 0, 300, 20});
    EXPECT_EQ(c.frame_of(left), (Rect{0, 0, 100, 20}));
    // The spacer has an extent along the row only; its height is 0 because it contributes no cross
    // size.
    EXPECT_EQ(c.frame_of(gap), (Rect{110, 0, 130, 0}));
    EXPECT_EQ(c.frame_of(right), (Rect{250, 0, 50, 20}));
    EXPECT_EQ(c.overflow_reports, 0);
}

TEST(StackLayout, NoChildrenOrOnlyEmptyTransparentChildren) {
    FakeChildren c;
    const std::vector<NodeId> none;
    // Two hollow children rather than one: if they counted as children, the spacing of 8 between
    // them would show up in the measured size.
    const std::vector<NodeId> hollow{c.transparent({}), c.transparent({})};
    for (const auto& ids : {none, hollow}) {
        for (const auto& stack : {StackLayout::row(8), StackLayout::column(8)}) {
            EXPECT_EQ(stack.measure(c, ids, {100.0, 100.0}), (Size{0, 0}));
            stack.place(c, ids, Rect{0, 0, 100, 100});
            EXPECT_FALSE(stack.baseline(c, ids, 100, 100));
        }
    }
    EXPECT_TRUE(c.placements.empty());
}

// Both levels of transparent nesting are unwrapped, so the row works on a, b, d: a ends at 10, b
// runs from 11 to 31, d starts at 32. The transparent nodes get no frame of their own, hence three
// placements, in child order.
TEST(StackLayout, TransparentChildrenAreLaidOutInPlace) {
    FakeChildren c;
    const NodeId a = c.fixed({10, 5});
    const NodeId b = c.fixed({20, 5});
    const NodeId d = c.fixed({30, 5});
    const NodeId nested = c.transparent({c.transparent({b})});
    StackLayout::row(1).place(c, std::vector<NodeId>{a, nested, d}, Rect{0, 0, 100, 5});
    ASSERT_EQ(c.placements.size(), 3u);
    EXPECT_EQ(c.placements[0].id, a);
    EXPECT_EQ(c.placements[1].id, b);
    EXPECT_EQ(c.placements[1].frame.x, 11);
    EXPECT_EQ(c.placements[2].id, d);
    EXPECT_EQ(c.placements[2].frame.x, 32);
}

// Three children want 300 in a row of 200. Width is handed out from the front: a takes 100 of 200,
// b takes exactly the 100 that is left, and d finds 0, so d alone is measured a second time, with
// a proposed width of 0.
TEST(StackLayout, OverflowShrinksLateChildrenFirst) {
    FakeChildren c;
    const NodeId a = c.shrinkable({100, 10});
    const NodeId b = c.shrinkable({100, 10});
    const NodeId d = c.shrinkable({100, 10});
    const std::vector<NodeId> ids{a, b, d};
    const auto row = StackLayout::row(0);

    EXPECT_EQ(row.measure(c, ids, {200.0, std::nullopt}), (Size{200, 10}));
    EXPECT_EQ(c.measure_count(a), 1) << "a child exactly as wide as what remains is kept";
    EXPECT_EQ(c.measure_count(b), 1);
    ASSERT_EQ(c.measure_count(d), 2);
    EXPECT_EQ(c.measures.back().proposal, (ProposedSize{0.0, std::nullopt}));

    c.clear_records();
    row.place(c, ids, Rect{0, 0, 200, 10});
    // The squeezed child is still placed, at the far edge with width 0, and keeps its height of
    // 10.
    EXPECT_EQ(c.frame_of(d), (Rect{200, 0, 0, 10}));
    EXPECT_EQ(c.overflow_reports, 0) << "the shrunk children fit";
}

// Two conditions must hold for a report. The excess must be above 0.5, so 300.5 in 300 is silent
// and 300.6 is not; and the bounds themselves must be wider than 0.5, so a child of 100 in 0.5 is
// silent while the same child in 0.6 is reported.
TEST(StackLayout, OverflowIsReportedOnlyBeyondHalfAPoint) {
    struct Case {
        double bounds_width;
        double child_width;
        int reports;
    };
    const Case cases[] = {
        {300, 300.5, 0},  // exactly the tolerance
        {300, 300.6, 1},
        {0.5, 100, 0},  // too narrow to ever report
        {0.6, 100, 1},
    };
    for (const Case& k : cases) {
        FakeChildren c;
        const std::vector<NodeId> ids{c.fixed({k.child_width, 10})};
        StackLayout::row(0).place(c, ids, Rect{0, 0, k.bounds_width, 10});
        EXPECT_EQ(c.overflow_reports, k.reports) << k.bounds_width << " / " << k.child_width;
        EXPECT_EQ(c.frame_of(ids[0])->width, k.child_width) << "placement goes on unchanged";
    }
}

// There is one gap fewer than there are children: three children give 3 * 10 + 2 * 8 = 46, and a
// single child gives 10 with no gap at all.
TEST(StackLayout, SpacingCountsGapsBetweenCollectedChildren) {
    struct Case {
        int children;
        double height;
    };
    for (const Case k : {Case{1, 10}, Case{3, 46}}) {
        FakeChildren c;
        std::vector<NodeId> ids;
        for (int i = 0; i < k.children; ++i) ids.push_back(c.fixed({5, 10}));
        EXPECT_EQ(StackLayout::column(8).measure(c, ids, {}), (Size{5, k.height}));
    }
}

TEST(StackLayout, UnconstrainedMainAxis) {
    FakeChildren c;
    // Without a bound there is no free space to hand out, so the spacer collapses to 0 instead of
    // falling back to its own 50.
    const std::vector<NodeId> lone_spacer{c.fixed({50, 50}, spacer)};
    EXPECT_EQ(StackLayout::column(4).measure(c, lone_spacer, {}), (Size{0, 0}));

    // An expanding child is measured like any other when nothing bounds the axis.
    const NodeId wide = c.filling({70, 12}, LayoutAttributes{}.with_expand_width());
    const std::vector<NodeId> ids{c.fixed({30, 10}), wide};
    // With no width proposed there is no share to compute: the row adds up the answers, 30 + 70 =
    // 100.
    EXPECT_EQ(StackLayout::row(0).measure(c, ids, {std::nullopt, 40.0}), (Size{100, 40}));
}

TEST(StackLayout, ExpandingChildKeepsWhatItAnswersForItsShare) {
    FakeChildren c;
    const NodeId capped = c.fixed({50, 10}, LayoutAttributes{}.with_expand_width());
    const NodeId label = c.fixed({100, 10});
    const std::vector<NodeId> ids{label, capped};
    const auto row = StackLayout::row(10);
    // The share is 300 - 100 - 10 = 190, but the child answers 50; the row
    // still measures the proposal because it holds a flexible child.
    EXPECT_EQ(row.measure(c, ids, {300.0, std::nullopt}), (Size{300, 10}));
    EXPECT_EQ(c.measures.back().proposal, (ProposedSize{190.0, std::nullopt}));
    // The share is an offer, not a forced size: the child sits at 100 + 10 = 110 with its own
    // width of 50, and the 140 to its right stays empty.
    row.place(c, ids, Rect{0, 0, 300, 10});
    EXPECT_EQ(c.frame_of(capped), (Rect{110, 0, 50, 10}));
}

// Being flexible along the row is not enough to fill its height: a child that expands in height
// lifts the row to the proposed 50, while a spacer, flexible in width only, leaves it at the
// tallest child's 20.
TEST(StackLayout, CrossExtentFollowsTheProposalOnlyForCrossExpansion) {
    FakeChildren c;
    const std::vector<NodeId> tall{c.fixed({10, 20}, LayoutAttributes{}.with_expand_height())};
    const std::vector<NodeId> spaced{c.fixed({10, 20}), c.fixed({0, 0}, spacer)};
    EXPECT_EQ(StackLayout::row(0).measure(c, tall, {100.0, 50.0}).height, 50);
    EXPECT_EQ(StackLayout::row(0).measure(c, spaced, {100.0, 50.0}).height, 20);
}

// The narrow child leaves 100 - 40 = 60 free: Start puts it at 0, Centre at 30, End at 60.
// Baseline has no meaning across a column and acts like Centre. The child of 120 would get a
// negative offset, for example -10 when centred, and is held at 0.
TEST(StackLayout, CrossAlignmentInAColumn) {
    struct Case {
        Alignment alignment;
        double x;
    };
    const Case cases[] = {{Alignment::Start, 0},
                          {Alignment::Centre, 30},
                          {Alignment::End, 60},
                          {Alignment::Baseline, 30}};
    for (const Case& k : cases) {
        FakeChildren c;
        const std::vector<NodeId> ids{c.fixed({40, 10}), c.fixed({120, 10})};
        // The first child does have a baseline, so the expected 30 for Baseline shows that a
        // column disregards it rather than finding none.
        c.set_baseline(ids[0], 8.0);
        StackLayout::column(0, k.alignment).place(c, ids, Rect{0, 0, 100, 20});
        EXPECT_EQ(c.frame_of(ids[0])->x, k.x) << static_cast<int>(k.alignment);
        EXPECT_EQ(c.frame_of(ids[1])->x, 0) << "a wider child is clamped at 0";
    }
}

TEST(StackLayout, BaselineRowAlignsOnTheLargestBaseline) {
    FakeChildren c;
    const NodeId small = c.fixed({10, 20});
    const NodeId big = c.fixed({10, 24});
    const NodeId plain = c.fixed({10, 10});
    c.set_baseline(small, 10.0);
    c.set_baseline(big, 16.0);
    const std::vector<NodeId> ids{small, big, plain};
    const auto row = StackLayout::row(0, Alignment::Baseline);

    // Ascent 16, descent max(20 - 10, 24 - 16) = 10.
    EXPECT_EQ(row.measure(c, ids, {}), (Size{30, 26}));
    // The bounds are taller than the measured 26. Children with a baseline hang from the ascent of
    // 16 at the top (16 - 10 = 6 for the small one), but the plain child is centred in the full
    // 40: (40 - 10) / 2 = 15.
    row.place(c, ids, Rect{0, 0, 30, 40});
    EXPECT_EQ(c.frame_of(big)->y, 0);
    EXPECT_EQ(c.frame_of(small)->y, 6);
    EXPECT_EQ(c.frame_of(plain)->y, 15) << "a child without a baseline is centred";
    EXPECT_EQ(row.baseline(c, ids, 30, 40), 16.0);
}

// The image has no baseline and is passed over, yet its height and the gap still push the label
// down: 30 + 6 + 14 = 50. The search stops at the label, so the later child's baseline does not
// matter. With no baseline in any child the column has none either.
TEST(StackLayout, ColumnBaselineIsItsFirstChildBaselineMovedDown) {
    FakeChildren c;
    const NodeId image = c.fixed({10, 30});
    const NodeId label = c.fixed({10, 20});
    const NodeId later = c.fixed({10, 20});
    c.set_baseline(label, 14.0);
    c.set_baseline(later, 3.0);
    const std::vector<NodeId> ids{image, label, later};
    EXPECT_EQ(StackLayout::column(6).baseline(c, ids, 10, 100), 30 + 6 + 14.0);
    EXPECT_FALSE(StackLayout::column(6).baseline(c, std::vector<NodeId>{image}, 10, 100));
}

TEST(StackLayout, NotANumberCountsAsZeroWhereClamped) {
    FakeChildren c;
    const std::vector<NodeId> ids{c.fixed({NAN, 10})};
    EXPECT_EQ(StackLayout::column(0).measure(c, ids, {}).width, 0);
    // Next to a valid child the undefined width must not spread through the maximum: the result is
    // the other child's 30.
    const std::vector<NodeId> two{ids[0], c.fixed({30, 10})};
    EXPECT_EQ(StackLayout::column(0).measure(c, two, {}).width, 30);
}

}  // namespace
