// The split navigation in a real window: four sections in the sidebar (with
// a heading, a tinted icon and a badge), the content column beside the gated
// ones, the search entry in the header bar, and the selected section's page
// switched as the selection changes; the sidebar's row follows.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/menus/toolbar.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/nav_search.hpp"
#include "qev_pieces/nav_split.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/sections.hpp"
#include "qev_test/stderr_capture.hpp"

// Last: the X input harness brings in Xlib, whose macros break headers after it.
// clang-format off
#include "qev_gtk_test/gtk_server_input.hpp"
#include "qev_gtk_test/widget_walk.hpp"
// clang-format on

namespace {

using namespace qev_core;
using namespace qev_core::tree;
using namespace qev_pieces;

using qev_test::Section;

// The texts of the labels under `widget` that are drawn.
void shown_labels(GtkWidget* widget, std::vector<std::string>& out) {
    // A hidden widget ends the walk for its whole subtree, so a label whose own visible flag is
    // still set does not count when a parent is hidden.
    if (!gtk_widget_get_visible(widget)) return;
    if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    // A parent comes before its children and siblings keep their order. The badge check relies on
    // this: it expects "Library" before "12".
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        shown_labels(c, out);
}

GtkListBox* first_list_box(GtkWidget* widget) {
    // The cast checks nothing at run time; it rests on the search having matched
    // GTK_TYPE_LIST_BOX. Callers test the result for null.
    return reinterpret_cast<GtkListBox*>(qev_gtk_test::first_of_type(widget, GTK_TYPE_LIST_BOX));
}

GtkWidget* first_image(GtkWidget* widget) {
    return qev_gtk_test::first_of_type(widget, GTK_TYPE_IMAGE);
}

class GtkSplitNavigation : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sidebar's icon: a green dot, so that its tint shows.
        std::filesystem::create_directories(image_root);
        {
            // Two by two pixels with alpha. adopt takes over the reference that gdk_pixbuf_new
            // hands out, so the pixbuf is released at the end of this block.
            const auto dot = qev_gtk::ObjectRef<GdkPixbuf>::adopt(
                gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
            // The fill colour is read as RGBA: red 0, green 255, blue 0, alpha 255.
            gdk_pixbuf_fill(dot.get(), 0x00ff00ffu);
            // The file's stem is the icon name the entries pass, "compass", looked up under
            // QEV_IMAGE_ROOT.
            ASSERT_TRUE(gdk_pixbuf_save(dot.get(), (image_root / "compass.png").c_str(), "png",
                                        nullptr, nullptr));
        }
        host.open(1200, 800);
        // The window's header bar, where the navigation's search entry goes.
        GtkWidget* header = adw_header_bar_new();
        gtk_window_set_titlebar(GTK_WINDOW(host.window), header);
        // The toolkit finds a window's header bar in this map, keyed by the window. The entry
        // holds a reference of its own beside the window's, so TearDown has to take it out again.
        qev_gtk::backend_state().header_bars.borrow_mut()->insert_or_assign(
            host.window, qev_gtk::ObjectRef<GtkWidget>::retain(header));
        // An owner of its own below the window's lets TearDown dispose the navigation alone,
        // before the window and its tree go.
        nav_owner = qev_reactive::create_child_owner_of(host.owner);
        // What widgets report is only posted here. A test that waits for such a report to take
        // effect must call drain_events in its loop.
        qev_gtk::set_event_sink(
            [](uint64_t target, NodeEvent e) { post_event(target, std::move(e)); });
        // Toolbar actions reach their handlers as in a launched application.
        qev_core::menu::install_pump_dispatch();
    }
    void TearDown() override {
        // The navigation goes while the tree is still there.
        qev_reactive::dispose_owner(nav_owner);
        // From here on, widgets that report something while the window closes no longer post
        // events for nodes that are going away.
        qev_gtk::set_event_sink({});
        qev_core::nav::reset();
        // This goes before the close, while host.window is still the key the header bar was stored
        // under.
        qev_gtk::backend_state().header_bars.borrow_mut()->erase(host.window);
        host.close();
        std::filesystem::remove_all(image_root);
    }

    // Builds the navigation in the window and shows it.
    NodeId present(NavSplit<Section> nav) {
        // build uses up the navigation, hence the move. Running it under nav_owner ties what it
        // creates to that owner, which is what TearDown disposes.
        const NodeId node =
            qev_reactive::with_owner(nav_owner, [&] { return std::move(nav).build(root_node()); });
        with_tree([](NativeTree& t) { t.flush(); });
        gtk_window_present(GTK_WINDOW(host.window));
        return node;
    }
    static PageConstructor page(std::string text) {
        // The text is captured by value, so the constructor stays usable after this call returns
        // and makes a new label each time it runs.
        return PageConstructor([text] { return Label(TextSource(text)); });
    }
    // The text must equal a whole label, not a part of one. Visibility flags decide, not mapping,
    // so a label can count before the window is on screen.
    bool shows(const std::string& text) {
        std::vector<std::string> labels;
        shown_labels(host.window, labels);
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    // Changes the section from the application's side, without any click. Effects run first
    // because they make the tree changes that the flush then passes on to the widgets.
    void select(const std::string& key) {
        selection.set(Section{key});
        qev_reactive::flush_effects();
        with_tree([](NativeTree& t) { t.flush(); });
    }
    // Empty both when there is no list yet and when the list has no selected row.
    std::optional<int> selected_row() {
        GtkListBox* list = first_list_box(host.window);
        GtkListBoxRow* row = list ? gtk_list_box_get_selected_row(list) : nullptr;
        return row ? std::optional<int>(gtk_list_box_row_get_index(row)) : std::nullopt;
    }

    // The process id keeps test processes running at the same time from sharing, and removing,
    // each other's images.
    const std::filesystem::path image_root =
        std::filesystem::temp_directory_path() / ("qev-gtk-split-nav-" + std::to_string(getpid()));
    // Declared after image_root because members are initialised in order and this one reads the
    // path. It is in place before SetUp runs and lasts until after TearDown.
    qev_test::ScopedEnv image_env{"QEV_IMAGE_ROOT", image_root.c_str()};
    qev_gtk_test::TreeWindow host;
    qev_reactive::OwnerKey nav_owner{};
    qev_reactive::Signal<Section> selection =
        qev_reactive::Signal<Section>::create(Section{"browse"});
};

TEST_F(GtkSplitNavigation, FourSectionsSwitchAsTheSelectionChanges) {
    const auto search_text = qev_reactive::Signal<std::string>::create("");
    auto nav =
        NavSplit<Section>(selection)
            .header("Listen")
            .entry(Section{"browse"}, "Browse", "compass", page("Browse page"))
            .tint(qev::Rgba{1, 0, 0, 1})
            .entry(Section{"search"}, "Search", "", page("Search page"))
            .entry(Section{"playing"}, "Now Playing", "", page("Playing page"))
            .provider(NavProvider<Section>([] {
                // The provided row follows the three entries declared above, so "library" is row 3
                // in the checks below.
                return std::vector<NavSectionEntry<Section>>{
                    {.label = "Library",
                     .badge = TextSource(std::string("12")),
                     .section = Section{"library"}}};
            }))
            .fallback_page(NavSplit<Section>::Fallback([](const Section& s) {
                // The provided entry names no page, so its page comes from here. A "?" on screen
                // would mean the fallback was asked for some other section.
                return page(s.name == "library" ? "Library page" : "?")();
            }))
            .search(NavSearch{.placeholder = "Stations"}, search_text)
            .content_page(page("Content column"))
            .gate(NavSplit<Section>::Gate([](const Section& s) { return s.name != "playing"; }))
            .content_width(360.0)
            .sidebar_title("Radio");
    const NodeId node = present(std::move(nav));
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return shows("Browse page"); }));
    EXPECT_TRUE(shows("Content column"));
    EXPECT_EQ(selected_row(), std::optional<int>(0));

    // The sidebar's rows: a heading over the first, its icon in its tint, and
    // the provided row's badge.
    GtkListBox* list = first_list_box(host.window);
    ASSERT_NE(list, nullptr);
    GtkListBoxRow* browse_row = gtk_list_box_get_row_at_index(list, 0);
    GtkListBoxRow* library_row = gtk_list_box_get_row_at_index(list, 3);
    ASSERT_TRUE(browse_row && library_row);
    GtkWidget* heading = gtk_list_box_row_get_header(browse_row);
    ASSERT_TRUE(heading && GTK_IS_LABEL(heading));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(heading)), "Listen");
    EXPECT_TRUE(gtk_widget_get_mapped(heading));
    GtkWidget* icon = first_image(GTK_WIDGET(browse_row));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(gtk_widget_get_mapped(icon));
    // The file's pixels are green and the entry's tint is opaque red, so a drawn pixel of 255, 0,
    // 0 proves the tint replaced the colour. An untinted icon would give 0, 255, 0.
    EXPECT_EQ(qev_gtk_test::first_pixel(icon), (std::vector<int>{255, 0, 0}));
    std::vector<std::string> library_texts;
    shown_labels(GTK_WIDGET(library_row), library_texts);
    EXPECT_EQ(library_texts, (std::vector<std::string>{"Library", "12"}));

    // The search entry sits in the header bar; typing writes the search text
    // and the application's text shows in the entry.
    GtkWidget* entry = qev_gtk::toolbar_item_widget(host.window, kNavSearchId);
    ASSERT_TRUE(entry && GTK_IS_SEARCH_ENTRY(entry));
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(entry); }));
    // A search entry normally waits for a pause in typing before it reports a change; zero takes
    // that wait out of the test.
    gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(entry), 0);
    gtk_editable_set_text(GTK_EDITABLE(entry), "jazz");
    // The typed text arrives in steps: the entry's signal posts an event, draining it writes the
    // signal, and effects follow. One pass may come too early, so each turn of the loop repeats
    // them.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
        drain_events();
        qev_reactive::flush_effects();
        return search_text.get_untracked() == "jazz";
    }));
    // The other direction needs no main loop: once effects and the tree are flushed, the entry
    // must already hold the text.
    search_text.set("rock");
    qev_reactive::flush_effects();
    with_tree([](NativeTree& t) { t.flush(); });
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "rock");

    struct Step {
        const char* key;
        const char* page;
        int row;
        // Whether the content column shows beside the page; false for "playing" alone, the one
        // section the gate refuses.
        bool content;
    };
    // Every step moves to a different section, and the last returns to "browse", so a page that
    // was left is also shown a second time.
    for (const Step& step :
         {Step{"search", "Search page", 1, true}, Step{"playing", "Playing page", 2, false},
          Step{"library", "Library page", 3, true}, Step{"browse", "Browse page", 0, true}}) {
        SCOPED_TRACE(step.key);
        select(step.key);
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return shows(step.page); }));
        EXPECT_EQ(shows("Content column"), step.content);
        EXPECT_EQ(selected_row(), std::optional<int>(step.row));
        // The count stays at three for "playing" too: the gated column is hidden but remains a
        // child. A page left behind after a switch would make it four.
        EXPECT_EQ(child_count(node), 3u) << "sidebar, content column and one section page";
        for (const char* other : {"Browse page", "Search page", "Playing page", "Library page"})
            if (std::string(other) != step.page) {
                EXPECT_FALSE(shows(other)) << other;
            }
    }
}

// The sidebar's section list reaches down the whole sidebar and, while its
// rows fit, never scrolls, whichever section is chosen.
TEST_F(GtkSplitNavigation, TheSectionListTakesTheSidebarsHeightAndNeverScrolls) {
    auto nav = NavSplit<Section>(selection)
                   .entry(Section{"browse"}, "Browse", "compass", page("Browse page"))
                   .entry(Section{"search"}, "Search", "", page("Search page"))
                   .entry(Section{"playing"}, "Now Playing", "", page("Playing page"))
                   .entry(Section{"library"}, "Library", "", page("Library page"))
                   .sidebar_title("Radio");
    present(std::move(nav));
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return shows("Browse page"); }));
    GtkListBox* list = first_list_box(host.window);
    ASSERT_NE(list, nullptr);
    GtkWidget* scroller = gtk_widget_get_ancestor(GTK_WIDGET(list), GTK_TYPE_SCROLLED_WINDOW);
    GtkWidget* sidebar = GTK_WIDGET(list);
    // Climbs from the list to the pane that carries the class. If no parent has it the loop ends
    // on null, which the assertion below catches.
    while (sidebar != nullptr && !gtk_widget_has_css_class(sidebar, "sidebar-pane"))
        sidebar = gtk_widget_get_parent(sidebar);
    ASSERT_TRUE(scroller && sidebar);
    // Bounds mean something only after layout, so a few frames pass before measuring.
    ASSERT_TRUE(qev_gtk_test::await_frames(host.window, 3));

    graphene_rect_t menu_bounds, sidebar_bounds;
    // Both rectangles are taken in the window's coordinates, so their bottom edges can be compared
    // directly. With 8 pixels of slack, a sidebar ending at 800 accepts a list ending at 792 or
    // lower down.
    ASSERT_TRUE(gtk_widget_compute_bounds(scroller, host.window, &menu_bounds));
    ASSERT_TRUE(gtk_widget_compute_bounds(sidebar, host.window, &sidebar_bounds));
    EXPECT_GE(menu_bounds.origin.y + menu_bounds.size.height,
              sidebar_bounds.origin.y + sidebar_bounds.size.height - 8.0f)
        << "the list ends " << menu_bounds.origin.y + menu_bounds.size.height
        << " in a sidebar ending " << sidebar_bounds.origin.y + sidebar_bounds.size.height;

    // The adjustment's upper is the height of the rows and its page size the height in view; rows
    // fit while upper is not the larger. Half a pixel is left for rounding.
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    // Begins with the bottom row, the one most likely to make the list scroll when it is selected.
    for (const char* key : {"library", "playing", "search", "browse"}) {
        SCOPED_TRACE(key);
        select(key);
        ASSERT_TRUE(qev_gtk_test::await_frames(host.window, 2));
        EXPECT_LE(gtk_adjustment_get_upper(v), gtk_adjustment_get_page_size(v) + 0.5)
            << "the rows overflow their list";
        EXPECT_EQ(gtk_adjustment_get_value(v), 0.0);
    }
}

// The buttons under `widget` that are drawn.
void shown_buttons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    if (!gtk_widget_get_visible(widget)) return;
    if (GTK_IS_BUTTON(widget)) out.push_back(widget);
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        shown_buttons(c, out);
}

// A window made narrower than its page's buttons need stops where each of
// them is whole: the column showing the page asks for what they take, and
// the window for what its columns ask.
TEST_F(GtkSplitNavigation, ANarrowWindowStopsWhereEveryButtonOfThePageIsWhole) {
    const std::vector<std::string> texts{"Play the low bandwidth stream", "Visit the homepage",
                                         "Add to the favourites"};
    // The texts are copied into the constructor. The buttons stand in one column, so the widest of
    // them, plus 20 of padding on either side, sets the width the page needs.
    auto nav = NavSplit<Section>(selection)
                   .entry(Section{"browse"}, "Browse", "compass", PageConstructor([texts] {
                              Children buttons;
                              for (const std::string& text : texts)
                                  buttons.push_back(Button(TextSource(text)));
                              return Container::column(8.0, std::move(buttons)).padding(20.0);
                          }))
                   .entry(Section{"search"}, "Search", "", page("Search page"));
    present(std::move(nav));
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return shows(texts.front()); }));
    ASSERT_TRUE(qev_gtk_test::await_frames(host.window, 3));

    // Asks for far less than the page needs, so the width the window ends with is its own minimum
    // and not the requested 240.
    qev_gtk_test::ServerInput::resize(host.window, 240, 800);
    std::vector<GtkWidget*> buttons;
    // The right edge of the furthest button, and the window's width.
    const auto reach = [&] {
        // Collected anew on each call, since the widgets may have changed between two turns of the
        // loop.
        buttons.clear();
        shown_buttons(host.window, buttons);
        float furthest = 0;
        // The walk starts at the window, so buttons outside the page count as well. That is why
        // the check below wants at least as many buttons as texts, not exactly as many.
        for (GtkWidget* button : buttons) {
            graphene_rect_t bounds;
            if (gtk_widget_compute_bounds(button, host.window, &bounds))
                furthest = std::max(furthest, bounds.origin.x + bounds.size.width);
        }
        return std::pair{furthest, static_cast<float>(gtk_widget_get_width(host.window))};
    };
    const bool whole = qev_gtk_test::iterate_until([&] {
        const auto [furthest, width] = reach();
        // The window opened 1200 wide, where every button fits already. Requiring less than 1000
        // keeps the wait from succeeding before the resize has taken effect.
        return buttons.size() >= texts.size() && width > 0 && width < 1000 && furthest <= width;
    });
    // Measured once more after the wait, so that a timeout reports the final sizes.
    const auto [furthest, width] = reach();
    EXPECT_TRUE(whole) << "a button reaches " << furthest << " in a window " << width << " wide";
    // It stops there: no wider than the buttons and the page's padding need.
    EXPECT_LT(width, 600.0f);
}

using GtkSplitNavigationByKeys = GtkSplitNavigation;

// Tab from the sidebar's row goes on to the page's control and Shift+Tab
// comes back, and neither opens another section.
TEST_F(GtkSplitNavigationByKeys, TabLeavesTheSectionListWithoutChoosingASection) {
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    const PageConstructor with_button([] { return Button(std::string("Go")); });
    auto nav = NavSplit<Section>(selection)
                   .entry(Section{"browse"}, "Browse", "", with_button)
                   .entry(Section{"search"}, "Search", "", page("Search page"))
                   .entry(Section{"playing"}, "Now Playing", "", page("Playing page"))
                   .sidebar_title("Radio");
    present(std::move(nav));
    GtkListBox* list = nullptr;
    // The list is looked up again on each turn, and focus is asked for only once it is mapped.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
        list = first_list_box(host.window);
        return list != nullptr && gtk_widget_get_mapped(GTK_WIDGET(list));
    }));
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(host.window));
    const qev_gtk_test::ServerInput input;
    const auto focus = [&] { return gtk_root_get_focus(GTK_ROOT(host.window)); };
    // Focus may rest on the widget itself or on something inside it, such as a row of the list;
    // both count.
    const auto focus_in = [&](GtkWidget* w) {
        return w != nullptr && focus() != nullptr &&
               (focus() == w || gtk_widget_is_ancestor(focus(), w));
    };
    GtkWidget* row = GTK_WIDGET(gtk_list_box_get_row_at_index(list, 0));
    // Gives Tab a known start, the row of the section already selected.
    ASSERT_TRUE(gtk_widget_grab_focus(row));
    // Draining events here matters for the checks that follow: had a key chosen a section, its
    // report would have reached the selection by then.
    const auto settle = [&](const std::function<bool()>& done) {
        return qev_gtk_test::iterate_until([&] {
            drain_events();
            qev_reactive::flush_effects();
            with_tree([](NativeTree& t) { t.flush(); });
            return done();
        });
    };
    GtkWidget* button = nullptr;
    input.chord(host.window, {XK_Tab});
    EXPECT_TRUE(settle([&] {
        // The lookup begins at the focused widget itself, so a focused button is its own match.
        button = focus() ? gtk_widget_get_ancestor(focus(), GTK_TYPE_BUTTON) : nullptr;
        return button != nullptr && !focus_in(GTK_WIDGET(list));
    })) << "focus on "
        << (focus() ? G_OBJECT_TYPE_NAME(focus()) : "nothing");
    EXPECT_EQ(selected_row(), std::optional<int>(0));
    input.chord(host.window, {XK_Shift_L, XK_Tab});
    EXPECT_TRUE(settle([&] { return focus_in(GTK_WIDGET(list)); }));
    EXPECT_EQ(selected_row(), std::optional<int>(0));
    // The row alone would not prove it: the application's selection has to be unchanged as well.
    EXPECT_EQ(selection.get_untracked().name, "browse");
}

}  // namespace
