// The split navigation in a real window: four sections in the sidebar, the
// content column beside the gated ones, and the selected section's page
// switched as the selection changes; the sidebar's row follows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gtk_test_support.hpp"
#include "gtk_tree_window.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk/cell.hpp"
#include "qev_gtk/widgets.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/nav_split.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/sections.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::tree;
using namespace qev_pieces;

using qev_test::Section;

// The texts of the labels under `widget` that are drawn.
void shown_labels(GtkWidget* widget, std::vector<std::string>& out) {
    if (!gtk_widget_get_visible(widget)) return;
    if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        shown_labels(c, out);
}

GtkListBox* first_list_box(GtkWidget* widget) {
    if (GTK_IS_LIST_BOX(widget)) return GTK_LIST_BOX(widget);
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GtkListBox* found = first_list_box(c)) return found;
    return nullptr;
}

class GtkSplitNavigation : public ::testing::Test {
  protected:
    void SetUp() override {
        host.open(1200, 800);
        nav_owner = qev_reactive::create_child_owner_of(host.owner);
        qev_gtk::set_event_sink([](uint64_t target, NodeEvent e) { post_event(target, std::move(e)); });
    }
    void TearDown() override {
        // The navigation goes while the tree is still there.
        qev_reactive::dispose_owner(nav_owner);
        qev_gtk::set_event_sink({});
        qev_core::nav::reset();
        host.close();
    }

    static PageConstructor page(std::string text) {
        return PageConstructor([text] { return box(Label(TextSource(text))); });
    }
    bool shows(const std::string& text) {
        std::vector<std::string> labels;
        shown_labels(host.window, labels);
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    void select(const std::string& key) {
        selection.set(Section{key});
        qev_reactive::flush_effects();
        with_tree([](NativeTree& t) { t.flush(); });
    }
    std::optional<int> selected_row() {
        GtkListBox* list = first_list_box(host.window);
        GtkListBoxRow* row = list ? gtk_list_box_get_selected_row(list) : nullptr;
        return row ? std::optional<int>(gtk_list_box_row_get_index(row)) : std::nullopt;
    }

    qev_gtk_test::TreeWindow host;
    qev_reactive::OwnerKey nav_owner{};
    qev_reactive::Signal<Section> selection = qev_reactive::Signal<Section>::create(Section{"browse"});
};

TEST_F(GtkSplitNavigation, FourSectionsSwitchAsTheSelectionChanges) {
    auto nav = NavSplit<Section>(selection)
                   .entry(Section{"browse"}, "Browse", "", page("Browse page"))
                   .entry(Section{"search"}, "Search", "", page("Search page"))
                   .entry(Section{"playing"}, "Now Playing", "", page("Playing page"))
                   .entry(Section{"library"}, "Library", "", page("Library page"))
                   .content_page(page("Content column"))
                   .gate(NavSplit<Section>::Gate([](const Section& s) { return s.name != "playing"; }))
                   .content_width(360.0)
                   .sidebar_title("Radio");
    const NodeId node = qev_reactive::with_owner(nav_owner, [&] { return std::move(nav).build(root_node()); });
    with_tree([](NativeTree& t) { t.flush(); });
    gtk_window_present(GTK_WINDOW(host.window));
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return shows("Browse page"); }));
    EXPECT_TRUE(shows("Content column"));
    EXPECT_EQ(selected_row(), std::optional<int>(0));

    struct Step {
        const char* key;
        const char* page;
        int row;
        bool content;
    };
    for (const Step& step : {Step{"search", "Search page", 1, true}, Step{"playing", "Playing page", 2, false},
                             Step{"library", "Library page", 3, true}, Step{"browse", "Browse page", 0, true}}) {
        SCOPED_TRACE(step.key);
        select(step.key);
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return shows(step.page); }));
        EXPECT_EQ(shows("Content column"), step.content);
        EXPECT_EQ(selected_row(), std::optional<int>(step.row));
        EXPECT_EQ(child_count(node), 3u) << "sidebar, content column and one section page";
        for (const char* other : {"Browse page", "Search page", "Playing page", "Library page"})
            if (std::string(other) != step.page) {
                EXPECT_FALSE(shows(other)) << other;
            }
    }
}

}  // namespace
