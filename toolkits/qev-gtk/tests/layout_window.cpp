// The core's layout in a real window: an expanded child of a column or a row
// takes the space its siblings leave, and a wrapping label is given the
// height its text takes at the width it gets, also after its text changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gtk_test_support.hpp"
#include "gtk_tree_window.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::tree;
using namespace qev_pieces;

constexpr int kWidth = 600;
constexpr int kHeight = 400;

const std::string kLongText =
    "The catalog could not be downloaded because the server did not answer before the time "
    "allowed for it ran out; check the address in Settings and try again.";

class GtkLayoutWindow : public ::testing::Test {
  protected:
    GtkLayoutWindow() {
        host.open(kWidth, kHeight);
        gtk_window_present(GTK_WINDOW(host.window));
    }
    ~GtkLayoutWindow() override { host.close(); }

    template <class P>
    void show(P piece) {
        qev_reactive::with_owner(host.owner, [&] { return std::move(piece).build(root_node()); });
        settle();
    }
    // Runs effects, lays the tree out and lets GTK allocate what moved.
    void settle() {
        qev_reactive::flush_effects();
        with_tree([](NativeTree& t) { t.flush(); });
        ASSERT_TRUE(qev_gtk_test::await_frames(host.window, 2));
    }

    static Rect frame(std::string_view id) {
        const NodeId node = find_by_id(id);
        EXPECT_TRUE(node.valid()) << id;
        return node_frame(node).value_or(Rect{});
    }
    static GtkWidget* widget(std::string_view id) {
        const NodeId node = find_by_id(id);
        return with_tree([&](NativeTree& t) -> GtkWidget* {
            const NodeRecord* r = t.lookup(node);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
    }
    // The height GTK's label needs for its text at the width it was given.
    static int needed_height(GtkWidget* label) {
        int minimum = 0, natural = 0;
        gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(label), &minimum,
                           &natural, nullptr, nullptr);
        return minimum;
    }

    graphene_rect_t window_bounds(GtkWidget* w) const {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(w, host.window, &bounds));
        return bounds;
    }
    static double bottom_of(const graphene_rect_t& r) { return r.origin.y + r.size.height; }

    qev_gtk_test::TreeWindow host;
};

TEST_F(GtkLayoutWindow, AnExpandedChildTakesTheSpareSpaceOfItsColumnAndOfItsRow) {
    show(Container::column(
        10.0, Label("Top").id("top"),
        Grid::row(8.0, Label("Name").id("name"), Label("Value").id("value").expand(true, true))
            .id("row"),
        Label("Body").id("body").expand(true, true), Button("Bottom").id("bottom")));

    const Rect top = frame("top"), row = frame("row"), body = frame("body"),
               bottom = frame("bottom");
    // Along the column: the body takes what the others and the gaps leave.
    EXPECT_DOUBLE_EQ(body.y, row.y + row.height + 10.0);
    EXPECT_DOUBLE_EQ(bottom.y, body.y + body.height + 10.0);
    EXPECT_DOUBLE_EQ(bottom.y + bottom.height, kHeight);
    EXPECT_GT(body.height, kHeight / 2.0);
    // Across the column: the expanded child fills the width, the others keep theirs.
    EXPECT_DOUBLE_EQ(body.width, kWidth);
    EXPECT_LT(top.width, kWidth / 2.0);
    // Along the row: the value takes what the name and the gap leave.
    const Rect name = frame("name"), value = frame("value");
    EXPECT_DOUBLE_EQ(value.x, name.x + name.width + 8.0);
    EXPECT_DOUBLE_EQ(value.x + value.width, kWidth);
    // GTK allocates the widget where the core put it.
    EXPECT_EQ(gtk_widget_get_height(widget("body")), static_cast<int>(body.height));
    EXPECT_EQ(gtk_widget_get_width(widget("value")), static_cast<int>(value.width));
}

TEST_F(GtkLayoutWindow, AWrappedLabelIsAsTallAsItsTextAtTheWidthItIsGiven) {
    const auto state = qev_reactive::Signal<std::string>::create("Checking…");
    show(Container(
        12.0, Alignment::Center,
        children(Label("Fixed: " + kLongText).id("fixed").max_width(320.0),
                 Label(TextSource([state] { return state.get(); })).id("state").max_width(320.0),
                 Button("Try Again").id("retry"))));
    const auto check = [&](const std::string& when) {
        for (const char* id : {"fixed", "state"}) {
            GtkWidget* label = widget(id);
            ASSERT_NE(label, nullptr);
            EXPECT_LE(frame(id).width, 320.0) << id << ", " << when;
            EXPECT_EQ(gtk_widget_get_height(label), needed_height(label)) << id << ", " << when;
            EXPECT_EQ(gtk_widget_get_height(label), static_cast<int>(frame(id).height))
                << id << ", " << when << ": GTK needs no more than the core measured";
        }
        EXPECT_GE(window_bounds(widget("retry")).origin.y,
                  bottom_of(window_bounds(widget("state"))) + 12.0)
            << "the button stays clear of the text, " << when;
    };
    check("a short text");
    const int one_line = gtk_widget_get_height(widget("state"));
    EXPECT_GE(gtk_widget_get_height(widget("fixed")), 3 * one_line) << "the long text wraps";

    state.set(kLongText);
    settle();
    check("after the text grew");
    EXPECT_GE(gtk_widget_get_height(widget("state")), 3 * one_line);
    EXPECT_GT(frame("state").width, 250.0) << "it wraps at the width it may take";
}

}  // namespace
