// The core's layout in a real window: an expanded child of a column or a row
// takes the space its siblings leave, a wrapping label is given the height
// its text takes at the width it gets, also after its text changes, and a
// button whose label grows, with or without an icon, is given the width its
// new label takes; a label handed a huge text lays out only what it shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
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
    // The width GTK's widget needs at the least.
    static int needed_width(GtkWidget* w) {
        int minimum = 0, natural = 0;
        gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
        return minimum;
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
        10.0,
        {Label("Top").id("top"),
         Grid::row(8.0, {Label("Name").id("name"), Label("Value").id("value").expand(Expand::Both)})
             .id("row"),
         Label("Body").id("body").expand(Expand::Both), Button("Bottom").id("bottom")}));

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
    show(Container(12.0, Alignment::Centre,
                   {Label("Fixed: " + kLongText).id("fixed").max_width(320.0),
                    Label(TextSource([state] { return state.get(); })).id("state").max_width(320.0),
                    Button("Try Again").id("retry")}));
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

TEST_F(GtkLayoutWindow, AHugeLabelTextIsLaidOutAsItsShownPrefix) {
    // 100 KB that Pango's line breaking would take minutes over: combining
    // marks on one letter, then emoji. Given at creation and by an update.
    std::string huge = "a";
    while (huge.size() < 50'000) huge += "\xCC\x81";
    while (huge.size() < 100'000) huge += "\xF0\x9F\x8E\xB5";
    const auto state = qev_reactive::Signal<std::string>::create("Short");
    show(Container::column(
        8.0, {Label(huge).id("created").max_width(320.0),
              Label(TextSource([state] { return state.get(); })).id("updated").max_width(320.0),
              Button("Below").id("below")}));
    state.set(huge);
    settle();
    for (const char* id : {"created", "updated"}) {
        GtkWidget* label = widget(id);
        ASSERT_NE(label, nullptr);
        EXPECT_LE(std::string_view(gtk_label_get_text(GTK_LABEL(label))).size(), 4096u + 3) << id;
        EXPECT_LE(frame(id).width, 320.0) << id;
        EXPECT_EQ(gtk_widget_get_height(label), needed_height(label)) << id;
        EXPECT_EQ(gtk_widget_get_height(label), static_cast<int>(frame(id).height))
            << id << ": GTK needs no more than the core measured";
    }
    EXPECT_GE(window_bounds(widget("below")).origin.y,
              bottom_of(window_bounds(widget("updated"))) + 8.0);
}

TEST_F(GtkLayoutWindow, AButtonWhoseLabelGrowsIsGivenTheWidthOfItsNewLabel) {
    struct Case {
        const char* id;
        IconSource icon;
    };
    const std::vector<Case> cases = {{"plain", std::monostate{}}, {"with-icon", uint8_t{48}}};
    const auto label = qev_reactive::Signal<std::string>::create("Add");
    std::vector<Piece> rows;
    for (const Case& c : cases) {
        rows.push_back(Grid::row(8.0, {Button(TextSource([label] { return label.get(); }))
                                           .with_icon(c.icon)
                                           .id(std::string(c.id) + "-button"),
                                       Label("After").id(std::string(c.id) + "-after")}));
    }
    show(Container(12.0, Alignment::Start, std::move(rows)));

    const auto check = [&](const Case& c, const std::string& when) {
        const std::string button = std::string(c.id) + "-button";
        GtkWidget* w = widget(button);
        ASSERT_NE(w, nullptr) << button;
        // The button's box with its border and padding, where GTK drew it.
        const double drawn = window_bounds(w).size.width;
        EXPECT_GE(drawn, needed_width(w))
            << button << ", " << when << ": GTK needs no more than the core measured";
        EXPECT_DOUBLE_EQ(drawn, frame(button).width) << button << ", " << when;
        const graphene_rect_t drawn_at = window_bounds(w);
        EXPECT_GE(window_bounds(widget(std::string(c.id) + "-after")).origin.x,
                  drawn_at.origin.x + drawn_at.size.width + 8.0)
            << "the next label stays clear of the button, " << button << ", " << when;
    };
    std::vector<double> before;
    for (const Case& c : cases) {
        check(c, "a short label");
        before.push_back(frame(std::string(c.id) + "-button").width);
    }

    label.set("Remove from Favorites");
    settle();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        check(cases[i], "after the label grew");
        EXPECT_GT(frame(std::string(cases[i].id) + "-button").width, before[i] + 40.0)
            << cases[i].id;
    }
}

}  // namespace
