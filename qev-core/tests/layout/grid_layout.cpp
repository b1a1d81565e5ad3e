// Grid arrangement: adaptive column counts and widths, flow wrapping at the
// half-point tolerance, row alignment, and measuring without a width.
#include "qev_core/layout/grid_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_children.hpp"

namespace {

using namespace layout_test;
using qev_core::layout::adaptive_grid;
using qev_core::layout::Alignment;
using qev_core::layout::GridLayout;
using qev_core::layout::GridMode;
using qev_core::layout::GridRow;

// Only the widths differ, so with the default height each row is 20 tall and the expectations can
// concentrate on the columns.
std::vector<NodeId> children_of_width(FakeChildren& c, std::initializer_list<double> widths,
                                      double height = 20) {
    std::vector<NodeId> ids;
    for (double w : widths) ids.push_back(c.fixed({w, height}));
    return ids;
}

TEST(GridLayout, AdaptiveColumnCountAndWidth) {
    struct Case {
        const char* name;
        double available;
        double natural;
        bool one_expands;
        // Counted as the number of children in the first row, so it can't exceed the six children
        // the loop adds.
        std::size_t columns;
        double column_width;
    };
    // With a gap of 10, four columns fit because (500 + 10) / (100 + 10) is 4.6, rounded down. An
    // expanding child shares out the rest: (500 - 3 * 10) / 4 = 117.5. In 50 points no column of
    // 100 fits, so one remains, capped at 50.
    const Case cases[] = {
        {"floor(510 / 110)", 500, 100, false, 4, 100},
        {"expanding child widens the columns", 500, 100, true, 4, 117.5},
        {"narrower than one child: one capped column", 50, 100, false, 1, 50},
        {"all children 0 wide: one row of all", 500, 0, false, 6, 0},
    };
    for (const Case& k : cases) {
        FakeChildren c;
        std::vector<NodeId> ids;
        for (int i = 0; i < 6; ++i) {
            LayoutAttributes a;
            // Only the third child expands, yet the width checked below is the first child's,
            // which shows that the whole grid widens.
            if (k.one_expands && i == 2) a = a.with_expand_width();
            ids.push_back(c.fixed({k.natural, 20}, a));
        }
        const auto arr = adaptive_grid(GridMode::Adaptive, c, 10, ids, k.available);
        ASSERT_FALSE(arr.rows.empty()) << k.name;
        EXPECT_EQ(arr.rows[0].end - arr.rows[0].first, k.columns) << k.name;
        EXPECT_EQ(arr.sizes[0].width, k.column_width) << k.name;
        // Every child is asked again at the column width.
        EXPECT_EQ(c.measures.back().proposal, (ProposedSize{k.column_width, std::nullopt}))
            << k.name;
    }
}

TEST(GridLayout, AdaptiveWidthIsForcedAndRowsTakeTheTallest) {
    FakeChildren c;
    // Unconstrained it is 100 wide, like its siblings, so the columns come out at 100. At that
    // width it answers 1000 / 100 = 10 for its height.
    const NodeId grows = c.add([](ProposedSize p) {
        // Narrower proposals make this child taller; it never answers the column width.
        return p.width ? Size{10, 1000 / *p.width} : Size{100, 10};
    });
    std::vector<NodeId> ids{grows};
    for (double w : {100.0, 100.0, 100.0, 100.0}) ids.push_back(c.fixed({w, 30}));
    GridLayout grid(GridMode::Adaptive, 10, 5);
    // 230 wide: two columns of 100, three rows.
    EXPECT_EQ(grid.measure(c, ids, {230.0, std::nullopt}), (Size{230, 30 + 30 + 30 + 2 * 5}));
    c.clear_records();
    grid.place(c, ids, Rect{0, 0, 230, 100});
    // The child answered a width of 10, but its frame has the column's 100. Its height remains its
    // own 10 rather than the row's 30.
    EXPECT_EQ(c.frame_of(grows), (Rect{0, 0, 100, 10}));
    EXPECT_EQ(c.frame_of(ids[1]), (Rect{110, 0, 100, 30}));
    // The fifth child opens the third row, below two rows of 30 and two gaps of 5: 2 * (30 + 5) =
    // 70.
    EXPECT_EQ(c.frame_of(ids[4]), (Rect{0, 70, 100, 30}));
}

TEST(GridLayout, AdaptiveWithoutAWidthIsOneLine) {
    FakeChildren c;
    const auto ids = children_of_width(c, {40, 100, 60});
    GridLayout grid(GridMode::Adaptive, 10, 5);
    // Every column takes the widest child's 100, which gives 320; the natural widths and gaps
    // would add up to only 220.
    EXPECT_EQ(grid.measure(c, ids, {}), (Size{3 * 100 + 2 * 10, 20}));
}

TEST(GridLayout, FlowWrapsBeyondHalfAPoint) {
    // The first two children and both gaps take 100 + 10 + 100 + 10 = 220, so the third width
    // decides the wrap. A row's end index is exclusive.
    struct Case {
        double third;
        std::vector<GridRow> rows;
    };
    const Case cases[] = {
        {80, {GridRow{0, 3, 20}}},                     // ends at 300, within 300.5
        {80.5, {GridRow{0, 3, 20}}},                   // ends at exactly 300.5
        {81, {GridRow{0, 2, 20}, GridRow{2, 3, 20}}},  // 301
    };
    for (const Case& k : cases) {
        FakeChildren c;
        const auto ids = children_of_width(c, {100, 100, k.third});
        EXPECT_EQ(adaptive_grid(GridMode::Flow, c, 10, ids, 300.0).rows, k.rows) << k.third;
    }
}

TEST(GridLayout, FlowKeepsOversizedChildrenWholeAndMeasuresHeights) {
    FakeChildren c;
    const NodeId a = c.fixed({50, 10});
    const NodeId huge = c.fixed({400, 30});
    const NodeId b = c.fixed({50, 15});
    const NodeId d = c.fixed({60, 25});
    const std::vector<NodeId> ids{a, huge, b, d};
    GridLayout grid(GridMode::Flow, 10, 4);
    // The second child would end at 50 + 10 + 400 = 460, so it wraps, and being too wide for
    // company it fills a row alone. The last two share a row as tall as the taller one, 25. The
    // width answered is the proposal, not the overflowing 400.
    EXPECT_EQ(grid.measure(c, ids, {300.0, std::nullopt}), (Size{300, 10 + 30 + 25 + 2 * 4}));
    c.clear_records();
    grid.place(c, ids, Rect{0, 0, 300, 73});
    EXPECT_EQ(c.frame_of(huge), (Rect{0, 14, 400, 30})) << "never shrunk";
    // x is 50 + 10 past its neighbour, and y is 10 + 4 + 30 + 4 = 48 below the two earlier rows.
    EXPECT_EQ(c.frame_of(d), (Rect{60, 48, 60, 25}));
    // The records were cleared before placing, so these are the measures made by place: flow asks
    // for natural sizes and proposes no width.
    for (const MeasureCall& m : c.measures) EXPECT_EQ(m.proposal, ProposedSize{});

    // Without a width everything is one row, as wide as all children together.
    EXPECT_EQ(grid.measure(c, ids, {}), (Size{50 + 400 + 50 + 60 + 30, 30}));
}

// The row is 30 tall and the first child 20, leaving 10 to distribute: none above at Start, half
// at Centre, all at End. Neither child has a baseline, and Baseline then gives the same 5 as
// Centre.
TEST(GridLayout, RowAlignmentMovesShortChildrenDown) {
    struct Case {
        Alignment alignment;
        double y;
    };
    for (const Case k : {Case{Alignment::Start, 0}, Case{Alignment::Centre, 5},
                         Case{Alignment::End, 10}, Case{Alignment::Baseline, 5}}) {
        FakeChildren c;
        const std::vector<NodeId> ids{c.fixed({50, 20}), c.fixed({50, 30})};
        GridLayout(GridMode::Flow, 0, 0, k.alignment).place(c, ids, Rect{0, 0, 200, 30});
        EXPECT_EQ(c.frame_of(ids[0])->y, k.y) << static_cast<int>(k.alignment);
        EXPECT_EQ(c.frame_of(ids[1])->y, 0);
    }
}

TEST(GridLayout, NotANumberAndEmptyGrids) {
    FakeChildren c;
    const std::vector<NodeId> ids{c.fixed({NAN, NAN}), c.fixed({NAN, NAN})};
    const auto arr = adaptive_grid(GridMode::Adaptive, c, 10, ids, 300.0);
    // The widest is max(0, NaN) = 0, so all children share one row of height 0.
    ASSERT_EQ(arr.rows.size(), 1u);
    EXPECT_EQ(arr.rows[0].end, 2u);
    EXPECT_EQ(arr.rows[0].height, 0);
    // The NaN must not reach the sizes: it would spread through later sums, and it compares
    // unequal even to itself.
    EXPECT_EQ(arr.sizes[0].width, 0);

    FakeChildren empty;
    GridLayout grid(GridMode::Adaptive, 10, 10);
    // A transparent node without inner nodes leaves nothing to arrange, so the grid answers 0 by 0
    // and ignores the 300 by 10 it was proposed.
    EXPECT_EQ(grid.measure(empty, std::vector<NodeId>{empty.transparent({})}, {300.0, 10.0}),
              (Size{0, 0}));
    EXPECT_TRUE(adaptive_grid(GridMode::Flow, empty, 10, {}, 300.0).rows.empty());
}

}  // namespace
