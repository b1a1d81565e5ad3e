// Scroll content, leaf and single-child layouts: what each proposes to its
// child, where it places it, and what it answers without a child.
#include "qev_core/layout/single_child_layouts.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_children.hpp"
#include "qev_core/layout/scroll_layout.hpp"

namespace {

using namespace layout_test;
using namespace qev_core::layout;

TEST(ScrollLayout, ContentIsAtLeastTheViewport) {
    struct Case {
        Axis axis;
        Size child;
        Rect content;
    };
    // The viewport is 200 by 400. Only the scroll axis can grow, to max(400, 100) = 400 or
    // max(400, 900) = 900; across it the content is held to the viewport, so the child's 300
    // becomes 200.
    const Case cases[] = {
        {Axis::Vertical, {300, 100}, {0, 0, 200, 400}},  // shorter: the viewport's height
        {Axis::Vertical, {300, 900}, {0, 0, 200, 900}},  // longer: its own height
        {Axis::Horizontal, {100, 50}, {0, 0, 200, 400}},
        {Axis::Horizontal, {700, 50}, {0, 0, 700, 400}},
    };
    for (const Case& k : cases) {
        FakeChildren c;
        const std::vector<NodeId> ids{c.fixed(k.child)};
        ScrollLayout(k.axis).place(c, ids, Rect{0, 0, 200, 400});
        EXPECT_EQ(c.frame_of(ids[0]), k.content);
        // The layout must also report the content's size, and it has to agree with the frame given
        // to the child.
        EXPECT_EQ(c.fixed_size, k.content.size());
        // The scroll axis is left open so that the child can tell its full length; the other axis
        // is fixed to the viewport.
        const ProposedSize asked = k.axis == Axis::Vertical ? ProposedSize{200.0, std::nullopt}
                                                            : ProposedSize{std::nullopt, 400.0};
        EXPECT_EQ(c.measures.at(0).proposal, asked);
    }
}

TEST(ScrollLayout, TakesAllTheSpaceItIsOffered) {
    FakeChildren c;
    const std::vector<NodeId> ids{c.fixed({300, 900})};
    const ScrollLayout vertical(Axis::Vertical);
    // With both axes proposed the child's 900 does not count, since the overflow is scrolled. Only
    // an open height, as in the next check, is answered with the child's length, and with 0 when
    // there is no child.
    EXPECT_EQ(vertical.measure(c, ids, {200.0, 400.0}), (Size{200, 400}));
    EXPECT_EQ(vertical.measure(c, ids, {200.0, std::nullopt}), (Size{200, 900}));
    EXPECT_EQ(vertical.measure(c, {}, {200.0, std::nullopt}), (Size{200, 0}));
    vertical.place(c, {}, Rect{0, 0, 200, 400});
    // Without a child there is no content, so no size is reported either.
    EXPECT_FALSE(c.fixed_size);
}

// Each row: a layout, the proposal or bounds, and what it must do with a
// child that measures 50 x 20 whatever it is proposed.
TEST(SingleChildLayouts, MeasureAndPlaceAFixedChild) {
    struct Case {
        const char* name;
        std::shared_ptr<const qev_core::Layout> layout;
        ProposedSize proposal;
        Size measured;
        Rect bounds;
        Rect placed;
    };
    const auto opt = [](double v) { return std::optional<double>(v); };
    // The padded sizes add the insets to 50 by 20: all 10 gives 70 by 40, and the uneven set,
    // ordered top, left, bottom, right, gives 50 + 2 + 4 = 56 by 20 + 1 + 3 = 24 with the child at
    // x 2, y 1. The centred cell puts the child at (100 - 20) / 2 = 40; in bounds only 12 high it
    // cuts the child to 12 and starts at 0. Measuring and placing are separate checks, so the
    // bounds need not match the measured size.
    const Case cases[] = {
        {"pass-through",
         std::make_shared<PassThroughLayout>(),
         {opt(300), opt(100)},
         {50, 20},
         {0, 0, 300, 100},
         {0, 0, 50, 20}},
        {"fill",
         std::make_shared<FillLayout>(),
         {opt(300), opt(100)},
         {50, 20},
         {0, 0, 300, 100},
         {0, 0, 300, 100}},
        {"full width",
         std::make_shared<FullWidthLayout>(),
         {opt(300), opt(100)},
         {300, 20},
         {0, 0, 300, 100},
         {0, 0, 300, 20}},
        {"full width unproposed",
         std::make_shared<FullWidthLayout>(),
         {},
         {50, 20},
         {0, 0, 30, 100},
         {0, 0, 30, 20}},
        {"centred cell",
         std::make_shared<CentredCellLayout>(),
         {opt(300), opt(100)},
         {50, 20},
         {0, 0, 300, 100},
         {0, 40, 50, 20}},
        {"centred cell, short bounds",
         std::make_shared<CentredCellLayout>(),
         {},
         {50, 20},
         {0, 0, 300, 12},
         {0, 0, 50, 12}},
        {"padding 10",
         std::make_shared<PaddingLayout>(Insets::all(10)),
         {opt(300), opt(100)},
         {70, 40},
         {0, 0, 70, 40},
         {10, 10, 50, 20}},
        {"padding, uneven",
         std::make_shared<PaddingLayout>(Insets{1, 2, 3, 4}),
         {},
         {56, 24},
         {0, 0, 70, 40},
         {2, 1, 50, 20}},
        {"expand width",
         std::make_shared<ExpandLayout>(Fill::Width),
         {opt(300), opt(100)},
         {300, 20},
         {0, 0, 300, 100},
         {0, 0, 300, 20}},
        {"expand both, unproposed",
         std::make_shared<ExpandLayout>(Fill::Both),
         {},
         {50, 20},
         {0, 0, 300, 100},
         {0, 0, 300, 100}},
        {"max width",
         std::make_shared<MaxWidthLayout>(40),
         {opt(300), std::nullopt},
         {40, 20},
         {0, 0, 300, 100},
         {0, 0, 40, 20}},
        {"frame height",
         std::make_shared<FrameLayout>(std::nullopt, 44.0),
         {opt(300), opt(100)},
         {50, 44},
         {0, 0, 300, 44},
         {0, 0, 300, 44}},
        {"frame both",
         std::make_shared<FrameLayout>(80.0, 44.0),
         {},
         {80, 44},
         {0, 0, 80, 44},
         {0, 0, 80, 44}},
    };
    for (const Case& k : cases) {
        FakeChildren c;
        // The second child is far larger than the first, so if it had a part in the measure, the
        // answer would be visibly wrong.
        const std::vector<NodeId> ids{c.fixed({50, 20}), c.fixed({999, 999})};
        EXPECT_EQ(k.layout->measure(c, ids, k.proposal), k.measured) << k.name;
        k.layout->place(c, ids, k.bounds);
        EXPECT_EQ(c.frame_of(ids[0]), k.placed) << k.name;
        EXPECT_EQ(c.measure_count(ids[1]), 0) << k.name << ": only the first child counts";
        EXPECT_FALSE(c.frame_of(ids[1])) << k.name;

        // Placing with no child must do nothing. A new fake is used because the first one already
        // holds a placement.
        FakeChildren none;
        k.layout->place(none, {}, k.bounds);
        EXPECT_TRUE(none.placements.empty()) << k.name;
    }
}

TEST(SingleChildLayouts, ProposalsHandedToTheChild) {
    struct Case {
        const char* name;
        std::shared_ptr<const qev_core::Layout> layout;
        ProposedSize proposal;
        ProposedSize asked;
    };
    // In the first row the side insets add up to 20, more than the proposed 15, so the child is
    // offered 0 and not -5. A missing value stays missing under padding, while the maximum width
    // fills it in.
    const Case cases[] = {
        {"padding shrinks present values, never below 0",
         std::make_shared<PaddingLayout>(Insets{5, 10, 5, 10}),
         {15.0, std::nullopt},
         {0.0, std::nullopt}},
        {"max width caps a wider proposal",
         std::make_shared<MaxWidthLayout>(600),
         {1000.0, 30.0},
         {600.0, 30.0}},
        {"max width stands in for no proposal",
         std::make_shared<MaxWidthLayout>(600),
         {},
         {600.0, std::nullopt}},
        {"frame replaces the set axis",
         std::make_shared<FrameLayout>(std::nullopt, 44.0),
         {300.0, 100.0},
         {300.0, 44.0}},
        {"full width drops the height",
         std::make_shared<FullWidthLayout>(),
         {300.0, 100.0},
         {300.0, std::nullopt}},
    };
    for (const Case& k : cases) {
        FakeChildren c;
        const std::vector<NodeId> ids{c.filling({10, 10})};
        k.layout->measure(c, ids, k.proposal);
        // Exactly one measure is allowed: a second one with another proposal would go unnoticed if
        // only the first were compared.
        ASSERT_EQ(c.measures.size(), 1u) << k.name;
        EXPECT_EQ(c.measures[0].proposal, k.asked) << k.name;
    }
}

TEST(SingleChildLayouts, MaxWidthLeftAlignsAndCapsTheAnswer) {
    FakeChildren c;
    const std::vector<NodeId> ids{c.filling({900, 10})};
    const MaxWidthLayout cap(600);
    // The child would be 900 wide if left free, but it is offered 600 and takes it.
    EXPECT_EQ(cap.measure(c, ids, {}), (Size{600, 10}));
    // The bounds are 400 wider than the cap, and that space stays to the right: the frame starts
    // at 0 instead of being centred.
    cap.place(c, ids, Rect{0, 0, 1000, 10});
    EXPECT_EQ(c.frame_of(ids[0]), (Rect{0, 0, 600, 10}));
}

TEST(SingleChildLayouts, Baselines) {
    FakeChildren c;
    const NodeId label = c.add([](ProposedSize p) { return Size{p.width.value_or(80), 20}; });
    // The baseline is half of the height passed in, so each result below reveals which height the
    // layout handed to the child.
    c.set_baseline(label, [](double, double h) { return std::optional<double>(h / 2); });
    const std::vector<NodeId> ids{label};
    // Measured child height is 20, so a centred cell answers the child's baseline at 20, unshifted.
    EXPECT_EQ(CentredCellLayout{}.baseline(c, ids, 300, 100), 10.0);
    // The child's measured height of 20 is used here as well, not the 100 it would fill.
    EXPECT_EQ(ExpandLayout(Fill::Both).baseline(c, ids, 300, 100), 10.0);
    // Fill passes the full height on, so the child answers 100 / 2 = 50.
    EXPECT_EQ(FillLayout{}.baseline(c, ids, 300, 100), 50.0);
    // The child gets 100 - 7 - 3 = 90 and answers 45, and the top inset of 7 moves that down to
    // 52.
    EXPECT_EQ(PaddingLayout(Insets{7, 0, 3, 0}).baseline(c, ids, 300, 100), 7 + 45.0);
    // No baseline comes back even though the child has one, so a parent can't align by text
    // through this layout.
    EXPECT_FALSE(PassThroughLayout{}.baseline(c, ids, 300, 100));
    EXPECT_FALSE(CentredCellLayout{}.baseline(c, {}, 300, 100));
}

TEST(SingleChildLayouts, NativeLayoutAsksTheNodesOwnView) {
    FakeChildren c;
    c.native = [](ProposedSize p) { return Size{p.width.value_or(1), 17}; };
    // The id list is empty, so the size can only come from the native function, which receives the
    // proposed width of 42.
    EXPECT_EQ(NativeLayout{}.measure(c, {}, {42.0, std::nullopt}), (Size{42, 17}));
}

TEST(CoverLayout, PlacesEveryChildOnceItHasASize) {
    FakeChildren c;
    const std::vector<NodeId> ids{c.fixed({1, 1}), c.fixed({2, 2})};
    // The layout shares this cell with the test, so a size written later reaches the layout that
    // already exists. Until then placing does nothing.
    const auto cell = make_cover_size_cell();
    const CoverLayout cover(cell);
    cover.place(c, ids, Rect{0, 0, 10, 10});
    EXPECT_TRUE(c.placements.empty());

    *cell->borrow_mut() = Size{800, 600};
    // A cover takes no room in its parent, even with its size known and plenty of space proposed.
    EXPECT_EQ(cover.measure(c, ids, {1000.0, 1000.0}), (Size{0, 0}));
    cover.place(c, ids, Rect{0, 0, 10, 10});
    ASSERT_EQ(c.placements.size(), 2u);
    for (const Placement& p : c.placements) {
        // The frame comes from the cell; the 10 by 10 bounds and the children's own sizes have no
        // influence.
        EXPECT_EQ(p.frame, (Rect{0, 0, 800, 600}));
        EXPECT_FALSE(p.mirrored) << "covers are never mirrored";
    }

    // Kept in a named variable so that the mutable borrow stays open during the call below.
    // Placing has to read the same cell, and that conflict panics instead of using a size that is
    // being written.
    const auto writing = cell->borrow_mut();
    EXPECT_THROW(cover.place(c, ids, Rect{}), qev::Panic);
}

}  // namespace
