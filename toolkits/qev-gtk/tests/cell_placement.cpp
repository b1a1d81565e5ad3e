// The cell widget's measurement and allocation, and placement of children
// in GtkFixed containers: rounding, saturation and transforms.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/base/child_transform.hpp"
#include "lib/kinds/placed_label.hpp"
#include "lib/kinds/placement.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"

namespace {

using qev_core::Rect;
using qev_gtk::ObjectRef;
using qev_gtk_test::init_gtk;
using qev_gtk_test::sized_box;

// Drives GTK's cells and GtkFixed containers directly, with no window: a test gives a container
// its children, hands them frames through move_child, then measures or allocates the container and
// reads back what GTK stored. Container references are sunk into an ObjectRef, so the test owns
// them, while a child added to one belongs to that parent unless the test holds it as well. Frames
// are doubles and GTK sizes are ints, so much of the checking is about where the rounding happens.
// Measured starts at -2, which no real size can be, so a value left unwritten shows up.
struct Measured {
    int minimum = -2, natural = -2;
};
// The -1 asks for the size without limiting the other dimension. Baselines are not wanted here,
// hence the two null pointers.
Measured measure(GtkWidget* w, GtkOrientation o) {
    Measured m;
    gtk_widget_measure(w, o, -1, &m.minimum, &m.natural, nullptr, nullptr);
    return m;
}

// The result is in the parent's coordinates and keeps fractions, which the integer width and
// height getters cannot show. GTK fails the call when the two widgets share no ancestor.
graphene_rect_t bounds_in(GtkWidget* child, GtkWidget* parent) {
    graphene_rect_t r;
    EXPECT_TRUE(gtk_widget_compute_bounds(child, parent, &r));
    return r;
}

TEST(GtkCell, PositionedCellMeasuresToLowestChild) {
    init_gtk();
    auto cell = ObjectRef<GtkWidget>::sink(qev_gtk::positioned_cell());
    EXPECT_EQ(measure(cell.get(), GTK_ORIENTATION_VERTICAL).natural, 0);  // no frames yet
    GtkWidget* a = sized_box(1, 1);
    GtkWidget* b = sized_box(1, 1);
    gtk_widget_set_parent(a, cell.get());
    gtk_widget_set_parent(b, cell.get());
    qev_gtk::move_child(a, Rect{0, 0, 100, 20});
    qev_gtk::move_child(b, Rect{0, 20, 100, 25.2});
    // The lowest edge is that of b, 20 + 25.2 = 45.2, and it is rounded up to 46. Rounding to
    // nearest would give 45 and cut off part of the child.
    Measured v = measure(cell.get(), GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(v.minimum, 46);
    EXPECT_EQ(v.natural, 46);
    // The frames are 100 wide, yet the cell asks for no width: children must not push the cell
    // wider.
    EXPECT_EQ(measure(cell.get(), GTK_ORIENTATION_HORIZONTAL).natural, 0);
    // Removing a child forgets its frame.
    qev_gtk::cell_remove_child(cell.get(), b);
    // Only the first frame is left, and it ends at 0 + 20.
    EXPECT_EQ(measure(cell.get(), GTK_ORIENTATION_VERTICAL).natural, 20);
    EXPECT_EQ(gtk_widget_get_first_child(cell.get()), a);
}

TEST(GtkCell, PositionedCellAllocatesFramesRoundedAndAtLeastMinimum) {
    init_gtk();
    auto cell = ObjectRef<GtkWidget>::sink(qev_gtk::positioned_cell());
    GtkWidget* placed = sized_box(40, 35);
    GtkWidget* unplaced = sized_box(12, 7);
    gtk_widget_set_parent(placed, cell.get());
    gtk_widget_set_parent(unplaced, cell.get());
    // Each number takes a different path: the width 100.5 rounds to 101, while the height 30.49
    // rounds to 30 and is then raised to the child's minimum of 35.
    qev_gtk::move_child(placed, Rect{10.4, 20.6, 100.5, 30.49});
    GtkAllocation allocation{0, 0, 300, 100};
    gtk_widget_size_allocate(cell.get(), &allocation, -1);

    EXPECT_EQ(gtk_widget_get_width(placed), 101);
    EXPECT_EQ(gtk_widget_get_height(placed), 35);
    graphene_rect_t r = bounds_in(placed, cell.get());
    // The position is not rounded as the size is; the child sits at the fractional offset of its
    // frame.
    EXPECT_FLOAT_EQ(r.origin.x, 10.4f);
    EXPECT_FLOAT_EQ(r.origin.y, 20.6f);

    // A child that never got a frame is still allocated, at its minimum size in the cell's origin.
    EXPECT_EQ(gtk_widget_get_width(unplaced), 12);
    EXPECT_EQ(gtk_widget_get_height(unplaced), 7);
    r = bounds_in(unplaced, cell.get());
    EXPECT_FLOAT_EQ(r.origin.x, 0.0f);
    EXPECT_FLOAT_EQ(r.origin.y, 0.0f);
}

TEST(GtkCell, WidthCallbackRunsOnlyForNewPositiveWidths) {
    init_gtk();
    auto cell = ObjectRef<GtkWidget>::sink(qev_gtk::positioned_cell());
    GtkWidget* child = sized_box(5, 5);
    gtk_widget_set_parent(child, cell.get());
    std::vector<int> widths;
    // The callback places a child of the same cell while the cell allocates.
    qev_gtk::cell_set_width_callback(cell.get(), [&](GtkWidget*, int32_t w) {
        widths.push_back(w);
        // The new frame must count in the allocation that is running, not in the next one, since
        // nothing here asks for another pass.
        qev_gtk::move_child(child, Rect{0, 0, static_cast<double>(w) / 2, 10});
    });
    EXPECT_TRUE(widths.empty());  // the cell is not allocated yet
    // The 0 is not a usable width and the second 300 is no change, so four allocations lead to two
    // calls, for 300 and for 200.
    for (int w : {0, 300, 300, 200}) {
        GtkAllocation allocation{0, 0, w, 50};
        gtk_widget_size_allocate(cell.get(), &allocation, -1);
    }
    EXPECT_EQ(widths, (std::vector<int>{300, 200}));
    // The last callback got 200 and set half of it, so 100 shows that the frame was applied in
    // that same pass.
    EXPECT_EQ(gtk_widget_get_width(child), 100);  // placed during the last callback

    std::vector<int> replaced;
    qev_gtk::cell_set_width_callback(cell.get(),
                                     [&](GtkWidget*, int32_t w) { replaced.push_back(w); });
    EXPECT_EQ(replaced, (std::vector<int>{200}));  // called at once with the current width
}

TEST(GtkCell, FillingCellGivesEveryChildItsSizeAfterTheHook) {
    init_gtk();
    auto cell = ObjectRef<GtkWidget>::sink(qev_gtk::filling_cell());
    EXPECT_EQ(gtk_widget_get_overflow(cell.get()), GTK_OVERFLOW_HIDDEN);
    GtkWidget* small = sized_box(10, 10);
    GtkWidget* large = sized_box(900, 20);
    gtk_widget_set_parent(small, cell.get());
    gtk_widget_set_parent(large, cell.get());
    std::vector<std::string> order;
    qev_gtk::cell_set_allocate_hook(cell.get(), [&](int32_t w, int32_t h) {
        order.push_back("hook " + std::to_string(w) + "x" + std::to_string(h) + " small " +
                        std::to_string(gtk_widget_get_width(small)));
    });
    // The children have minimum heights, but a filling cell asks for nothing and takes the size it
    // is given.
    EXPECT_EQ(measure(cell.get(), GTK_ORIENTATION_VERTICAL).natural, 0);
    GtkAllocation allocation{0, 0, 800, 600};
    gtk_widget_size_allocate(cell.get(), &allocation, -1);
    // The small child is still 0 wide when the hook runs, which proves that the hook comes before
    // the children are allocated. A hook may therefore prepare them for the new size.
    EXPECT_EQ(order, (std::vector<std::string>{"hook 800x600 small 0"}));
    EXPECT_EQ(gtk_widget_get_width(small), 800);
    EXPECT_EQ(gtk_widget_get_height(small), 600);
    // The child overflows the 800 wide cell by 100, which is why the cell has to clip its
    // contents.
    EXPECT_EQ(gtk_widget_get_width(large), 900);  // its minimum is larger
    EXPECT_EQ(gtk_widget_get_height(large), 600);
}

TEST(GtkPlacement, SizeRequestRoundsAndSaturates) {
    init_gtk();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width;
        int expected;
    };
    // Halves round away from zero, so 100.5 gives 101 and -2.5 gives -3. NaN and values beyond int
    // are handled before the conversion, because casting them to int is undefined in C++.
    const Case cases[] = {{nan, 0},     {3e10, INT_MAX}, {-3e10, INT_MIN},
                          {100.5, 101}, {-2.5, -3},      {30.49, 30}};
    for (const Case& c : cases) EXPECT_EQ(qev_gtk::gtk_size(c.width), c.expected) << c.width;

    auto fixed = ObjectRef<GtkWidget>::sink(gtk_fixed_new());
    GtkWidget* child = gtk_label_new("x");
    qev_gtk::attach_child(fixed.get(), child, 0);
    ASSERT_EQ(gtk_widget_get_parent(child), fixed.get());
    // The same conversion is checked through move_child, where its result becomes the child's size
    // request. A bad width must leave the height of 20 as it is.
    for (auto [w, expected] : {std::pair{nan, 0}, std::pair{3e10, INT_MAX}, std::pair{12.5, 13}}) {
        qev_gtk::move_child(child, Rect{3, 4, w, 20});
        int rw = -1, rh = -1;
        gtk_widget_get_size_request(child, &rw, &rh);
        EXPECT_EQ(rw, expected) << w;
        EXPECT_EQ(rh, 20);
    }
    // A plain move is a translation only (GTK 4.8's position getter reads 0,
    // so the transform is inspected instead).
    GskTransform* t = gtk_fixed_get_child_transform(GTK_FIXED(fixed.get()), child);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gsk_transform_get_category(t), GSK_TRANSFORM_CATEGORY_2D_TRANSLATE);
    graphene_point_t origin{0, 0}, at;
    gsk_transform_transform_point(t, &origin, &at);
    EXPECT_EQ(at.x, 3.0f);
    EXPECT_EQ(at.y, 4.0f);
    qev_gtk::detach_child(fixed.get(), child);
    // The test holds no reference to the child, so after the detach it asks the container and not
    // the label.
    EXPECT_EQ(gtk_widget_get_first_child(fixed.get()), nullptr);
}

graphene_point_t map_point(GskTransform* t, float x, float y) {
    graphene_point_t in{x, y}, out;
    gsk_transform_transform_point(t, &in, &out);
    return out;
}

TEST(GtkPlacement, ChildTransformRotatesAboutTheAnchor) {
    qev_core::tree::ChildTransform rotate;
    rotate.rotation_degrees = 90;
    // The position is (10, 20) and the size 40 by 20, so the centre (20, 10) lands on (30, 30).
    // The corner lies at (-20, -10) from the centre; a quarter turn makes that (10, -20), which
    // puts it at (40, 10).
    GskTransform* t = qev_gtk::compose_child_transform({10, 20}, rotate, 40, 20);
    // The anchor (the centre) stays put; the top-left corner swings round it.
    graphene_point_t centre = map_point(t, 20, 10);
    EXPECT_NEAR(centre.x, 30, 1e-4);
    EXPECT_NEAR(centre.y, 30, 1e-4);
    graphene_point_t corner = map_point(t, 0, 0);
    EXPECT_NEAR(corner.x, 40, 1e-4);
    EXPECT_NEAR(corner.y, 10, 1e-4);
    gsk_transform_unref(t);

    qev_core::tree::ChildTransform identity;
    t = qev_gtk::compose_child_transform({10, 20}, identity, 40, 20);
    // With nothing to rotate or scale, the result must stay a plain translation, the simple
    // category that move_child also yields.
    EXPECT_EQ(gsk_transform_get_category(t), GSK_TRANSFORM_CATEGORY_2D_TRANSLATE);
    gsk_transform_unref(t);

    qev_core::tree::ChildTransform nan_anchor;
    nan_anchor.anchor_x = std::numeric_limits<double>::quiet_NaN();
    t = qev_gtk::compose_child_transform({10, 20}, nan_anchor, 40, 20);
    // Were the NaN anchor taken for the identity, the point would map to a clean (10, 20) and the
    // bad input would go unnoticed.
    EXPECT_TRUE(std::isnan(map_point(t, 0, 0).x));  // composed, not taken for the identity
    gsk_transform_unref(t);
}

TEST(GtkPlacement, ReleaseTakesTheWidgetOutOfItsParent) {
    init_gtk();
    auto fixed = ObjectRef<GtkWidget>::sink(gtk_fixed_new());
    auto cell = ObjectRef<GtkWidget>::sink(qev_gtk::positioned_cell());
    // Both labels get a reference of their own, so they outlive their release and can still be
    // asked for a parent.
    auto in_fixed = ObjectRef<GtkWidget>::sink(gtk_label_new("a"));
    auto in_cell = ObjectRef<GtkWidget>::sink(gtk_label_new("b"));
    qev_gtk::attach_child(fixed.get(), in_fixed.get(), 0);
    qev_gtk::attach_child(cell.get(), in_cell.get(), 0);
    qev_gtk::move_child(in_fixed.get(), Rect{1, 2, 3, 4});
    qev_gtk::move_child(in_cell.get(), Rect{1, 2, 3, 4});
    qev_gtk::release_widget(nullptr, in_fixed.get());
    qev_gtk::release_widget(nullptr, in_cell.get());
    EXPECT_EQ(gtk_widget_get_parent(in_fixed.get()), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(in_cell.get()), nullptr);
    // Leaving the parent is not enough for a cell: the frame it stored for the child has to go
    // too.
    EXPECT_FALSE(qev_gtk::cell_frame_of(cell.get(), in_cell.get()).has_value());
}

// A label the layout has placed measures as its frame, however long its
// text; before that, and for its baseline, it measures as GTK's label does.
TEST(GtkPlacement, APlacedLabelMeasuresAsItsFrameAndKeepsGtksBaseline) {
    init_gtk();
    const char* text = "Classic Classic Express 80s and Nineties";
    auto fixed = ObjectRef<GtkWidget>::sink(gtk_fixed_new());
    auto reference = ObjectRef<GtkWidget>::sink(gtk_label_new(text));
    GtkWidget* label = qev_gtk::placed_label_new();
    gtk_label_set_text(GTK_LABEL(label), text);
    // The reference label gets the same settings and margins, so any difference in the
    // measurements comes from the placed label itself.
    for (GtkWidget* w : {reference.get(), label}) {
        gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_END);
        gtk_label_set_single_line_mode(GTK_LABEL(w), TRUE);
        gtk_widget_set_margin_top(w, 3);
        gtk_widget_set_margin_start(w, 5);
    }
    qev_gtk::attach_child(fixed.get(), label, 0);
    const auto baseline_of = [](GtkWidget* w) {
        int minimum = 0, natural = 0, minimum_baseline = -1, natural_baseline = -1;
        gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, &minimum_baseline,
                           &natural_baseline);
        return natural_baseline;
    };
    const int baseline = baseline_of(reference.get());
    // The top margin of 3 counts towards the baseline, so a larger value proves that there is a
    // real one, and not the -1 that means none.
    ASSERT_GT(baseline, 3);
    const Measured wide = measure(reference.get(), GTK_ORIENTATION_HORIZONTAL);
    const Measured tall = measure(reference.get(), GTK_ORIENTATION_VERTICAL);
    // The text has to be wider than the 60 wide frame below, or the frame would not be seen to
    // limit it.
    ASSERT_GT(wide.natural, 60);

    EXPECT_EQ(measure(label, GTK_ORIENTATION_HORIZONTAL).natural, wide.natural);
    EXPECT_EQ(measure(label, GTK_ORIENTATION_VERTICAL).natural, tall.natural);
    EXPECT_EQ(baseline_of(label), baseline);

    qev_gtk::move_child(label, Rect{0, 0, 60, 30});
    for (GtkOrientation o : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL}) {
        // GTK adds margins to what a widget measures, which gives 65 across and 33 down. Minimum
        // and natural agree, so a container has no room to choose another size.
        const Measured m = measure(label, o);
        // The frame and the margins around it.
        const int frame = o == GTK_ORIENTATION_HORIZONTAL ? 60 + 5 : 30 + 3;
        EXPECT_EQ(m.minimum, frame);
        EXPECT_EQ(m.natural, frame);
    }
    const std::optional<double> placed =
        qev_gtk::native_baseline(qev_spec::PieceKind::Label, label, 60);
    ASSERT_TRUE(placed.has_value());
    // The baseline still comes from the text, although the label now measures as its frame.
    EXPECT_EQ(*placed, baseline);
    qev_gtk::detach_child(fixed.get(), label);
}

}  // namespace
