// The header-bar toolbar: packing order and placement, replacement, the
// events each item posts, and in-place updates that post nothing.
#include "lib/menus/toolbar.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/images/icons.hpp"
#include "lib/menus/popup_menu.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

namespace kinds = qev_core::toolbar::kinds;
namespace updates = qev_core::toolbar::updates;
namespace ev = qev_core::tree::events;
using qev_core::toolbar::NativeToolbarItem;
using qev_core::toolbar::ToolbarUpdate;
using qev_core::tree::NodeEvent;
using Events = std::vector<NodeEvent>;
using Items = std::vector<NativeToolbarItem>;

NativeToolbarItem item(std::string id, qev_core::toolbar::ToolbarKind kind, uint64_t action = 0,
                       uint8_t placement = 0) {
    NativeToolbarItem out;
    out.label = id;
    out.id = std::move(id);
    out.kind = std::move(kind);
    out.action = action;
    out.placement = placement;
    return out;
}

kinds::Segmented three_segments(uint64_t selected) {
    return kinds::Segmented{{{"One", {}}, {"Two", {}}, {"Three", {}}}, selected};
}

// A real main window (with its header bar) of a registered application, and
// the events the toolbar's handlers post.
class GtkToolbar : public ::testing::Test {
  protected:
    // One registered application serves the suite: a second registration
    // of its id in the process would find the first one's bus object.
    static void SetUpTestSuite() {
        qev_gtk_test::init_gtk();
        app = qev_gtk::ObjectRef<GtkApplication>::adopt(
            GTK_APPLICATION(adw_application_new("org.qev.toolbar-test", G_APPLICATION_NON_UNIQUE)));
        registered = g_application_register(G_APPLICATION(app.get()), nullptr, nullptr) != FALSE;
    }
    static void TearDownTestSuite() { app.reset(); }

    void SetUp() override {
        ASSERT_TRUE(registered);
        window = qev_gtk::build_main_window(app.get(), "T", qev_gtk::WindowRole::Main, 1, 400, 300);
        root = window.root.get();
        qev_gtk::set_event_sink([this](uint64_t target, NodeEvent e) {
            EXPECT_EQ(target, qev_core::NodeId::first_root_target);
            events.push_back(std::move(e));
        });
    }
    void TearDown() override {
        if (window.window) gtk_window_destroy(window.window.get());
        window = {};
        qev_gtk::teardown_backend_state();
    }

    Events take() { return std::exchange(events, {}); }
    GtkWidget* named(std::string_view id) { return qev_gtk::toolbar_item_widget(root, id); }
    // Lets pending idle tasks run (removed toolbars are dropped from one).
    static void settle() { qev_gtk_test::run_pending(); }
    // Counts the search entry's "search-changed" signals, which the item's
    // handler (connected first) sees before the count; a delay of 0 makes
    // the entry report each change at the next iteration.
    void watch_search(GtkWidget* entry, bool immediate = true) {
        if (immediate) gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(entry), 0);
        g_signal_connect_swapped(entry, "search-changed", G_CALLBACK(+[](int* n) { ++*n; }),
                                 &searches);
    }
    // Waits until the entry has reported one more search.
    void await_search() {
        const int awaited = searches + 1;
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return searches >= awaited; }));
    }

    static inline qev_gtk::ObjectRef<GtkApplication> app;
    static inline bool registered = false;
    qev_gtk::BuiltWindow window;
    GtkWidget* root = nullptr;
    Events events;
    int searches = 0;
};

// The box an item sits in and its position there.
std::pair<GtkWidget*, int> slot(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    int index = 0;
    for (GtkWidget* c = gtk_widget_get_prev_sibling(widget); c; c = gtk_widget_get_prev_sibling(c))
        ++index;
    return {parent, index};
}

TEST_F(GtkToolbar, PlacementPacksStartItemsLeftToRightAndEndItemsInListOrder) {
    const Items items{item("A", kinds::Button{}, 0, 0), item("B", kinds::Button{}, 0, 1),
                      item("C", kinds::Button{}, 0, 3), item("D", kinds::Button{}, 0, 2)};
    qev_gtk::install_toolbar(root, items);
    const auto [a, b, c, d] =
        std::tuple{slot(named("A")), slot(named("B")), slot(named("C")), slot(named("D"))};
    ASSERT_NE(b.first, nullptr);
    ASSERT_NE(a.first, nullptr);
    EXPECT_EQ(b.first, d.first);
    EXPECT_LT(b.second, d.second);
    EXPECT_EQ(a.first, c.first);
    EXPECT_LT(a.second, c.second);
    EXPECT_NE(a.first, b.first);
    // Built: the start items in order, then the end items from the last.
    EXPECT_EQ(qev_gtk::toolbar_widgets(root),
              (std::vector<GtkWidget*>{named("B"), named("D"), named("C"), named("A")}));

    // Re-installing replaces: the old widgets leave the header bar at once.
    const std::vector<GtkWidget*> old = qev_gtk::toolbar_widgets(root);
    std::vector<qev_gtk::ObjectRef<GtkWidget>> kept;
    for (GtkWidget* w : old) kept.push_back(qev_gtk::ObjectRef<GtkWidget>::retain(w));
    qev_gtk::install_toolbar(root, items);
    for (GtkWidget* w : old) EXPECT_EQ(gtk_widget_get_parent(w), nullptr);
    EXPECT_EQ(qev_gtk::toolbar_widgets(root).size(), 4u);
    EXPECT_NE(named("A"), old[3]);

    // An empty list leaves no toolbar.
    const std::vector<GtkWidget*> second = qev_gtk::toolbar_widgets(root);
    for (GtkWidget* w : second) kept.push_back(qev_gtk::ObjectRef<GtkWidget>::retain(w));
    qev_gtk::install_toolbar(root, Items{});
    EXPECT_TRUE(qev_gtk::toolbar_widgets(root).empty());
    for (GtkWidget* w : second) EXPECT_EQ(gtk_widget_get_parent(w), nullptr);
    settle();
}

TEST_F(GtkToolbar, ItemKindsBuildTheirWidgets) {
    NativeToolbarItem search = item("S", kinds::Search{"abc", "Find"});
    NativeToolbarItem tip = item("B", kinds::Button{});
    tip.tooltip = "Tip";
    tip.enabled = false;
    qev_core::menu::Item entry;
    entry.label = "Open";
    entry.action = 9;
    const Items items{tip,
                      item("T", kinds::Toggle{true}),
                      item("M", kinds::Menu{{qev_core::menu::MenuEntry(entry)}}),
                      search,
                      item("G", three_segments(1)),
                      item("L", kinds::Text{}),
                      item("P", kinds::Separator{})};
    qev_gtk::install_toolbar(root, qev::AnyValue::of(items));

    EXPECT_TRUE(GTK_IS_BUTTON(named("B")));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(named("B")), "Tip");
    EXPECT_FALSE(gtk_widget_get_sensitive(named("B")));
    EXPECT_TRUE(gtk_widget_has_css_class(named("B"), "flat"));
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(named("T")));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(named("T"))));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(named("T")), "T");
    ASSERT_TRUE(GTK_IS_MENU_BUTTON(named("M")));
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(named("M"))), "M");
    GMenuModel* model = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(named("M")));
    ASSERT_NE(model, nullptr);
    EXPECT_GT(g_menu_model_get_n_items(model), 0);
    ASSERT_TRUE(GTK_IS_SEARCH_ENTRY(named("S")));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(named("S"))), "abc");
    gchar* placeholder = nullptr;
    g_object_get(named("S"), "placeholder-text", &placeholder, nullptr);
    EXPECT_STREQ(placeholder, "Find");
    g_free(placeholder);
    ASSERT_TRUE(GTK_IS_BOX(named("G")));
    EXPECT_TRUE(gtk_widget_has_css_class(named("G"), "linked"));
    std::vector<bool> active;
    for (GtkWidget* c : qev_gtk_test::children_of(named("G")))
        active.push_back(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c)));
    EXPECT_EQ(active, (std::vector<bool>{false, true, false}));
    ASSERT_TRUE(GTK_IS_LABEL(named("L")));
    EXPECT_TRUE(gtk_widget_has_css_class(named("L"), "dim-label"));
    EXPECT_TRUE(GTK_IS_SEPARATOR(named("P")));

    // The menu's item posts its action through the button's action group.
    ASSERT_TRUE(gtk_widget_activate_action(named("M"), "qevmenu.a9", nullptr));
    EXPECT_EQ(take(), (Events{ev::MenuAction{9}}));
    watch_search(named("S"), false);  // the initial text's report is already due
    await_search();
    EXPECT_EQ(take(), Events{});  // the initial search text is not reported
}

TEST_F(GtkToolbar, ItemsShowTheirIconsInPlaceOfTheirLabels) {
    const std::filesystem::path svg =
        std::filesystem::temp_directory_path() / ("qev-toolbar-icons-" + std::to_string(getpid()));
    std::filesystem::create_directories(svg);
    {
        std::FILE* f = std::fopen((svg / "radio.svg").c_str(), "w");
        std::fputs(
            "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
            "<circle cx='12' cy='12' r='8'/></svg>",
            f);
        std::fclose(f);
    }
    qev_test::ScopedEnv svg_root("QEV_VECTOR_SVG_ROOT", svg.c_str());
    using qev_core::menu::IconCode;
    auto with_icon = [](NativeToolbarItem i, qev_core::toolbar::ToolbarIcon icon) {
        i.icon = std::move(icon);
        return i;
    };
    // Code 48 has no theme icon: buttons show its built-in symbol, a menu
    // button its label.
    const Items items{
        with_icon(item("Play", kinds::Button{}), IconCode{48}),
        with_icon(item("Radio", kinds::Toggle{false}), std::string("radio")),
        with_icon(item("Missing", kinds::Button{}), std::string("no-such-icon")),
        with_icon(item("More", kinds::Menu{}), IconCode{48}),
        with_icon(item("Tuner", kinds::Menu{}), std::string("radio")),
        item("G", kinds::Segmented{{{"One", std::string("radio")}, {"Two", {}}}, 0}),
    };
    qev_gtk::install_toolbar(root, items);

    auto image_child = [](GtkWidget* w) {
        GtkWidget* child = GTK_IS_MENU_BUTTON(w) ? gtk_menu_button_get_child(GTK_MENU_BUTTON(w))
                                                 : gtk_button_get_child(GTK_BUTTON(w));
        return child != nullptr && GTK_IS_IMAGE(child);
    };
    auto accessible_label = [](GtkWidget* w, const char* text) -> std::string {
        if (!gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL))
            return "<unset>";
        char* found = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w),
                                                         GTK_ACCESSIBLE_PROPERTY_LABEL, text);
        std::string out = found ? found : "";
        g_free(found);
        return out;
    };
    for (const char* id : {"Play", "Radio"}) {
        EXPECT_TRUE(image_child(named(id))) << id;
        EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(named(id))), nullptr) << id;
        EXPECT_STREQ(gtk_widget_get_tooltip_text(named(id)), id);
        EXPECT_EQ(accessible_label(named(id), id), "") << id;
    }
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(named("Missing"))), "Missing");
    EXPECT_FALSE(image_child(named("Missing")));
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(named("More"))), "More");
    EXPECT_TRUE(image_child(named("Tuner")));
    EXPECT_EQ(accessible_label(named("Tuner"), "Tuner"), "");
    GtkWidget* one = gtk_widget_get_first_child(named("G"));
    EXPECT_TRUE(image_child(one));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(one), "One");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(gtk_widget_get_next_sibling(one))), "Two");

    // A code the icon theme knows is shown by its theme name.
    if (const std::optional<std::string> themed = qev_gtk::theme_icon_name(0)) {
        qev_gtk::install_toolbar(root,
                                 Items{with_icon(item("Add", kinds::Button{}), IconCode{0}),
                                       with_icon(item("AddMenu", kinds::Menu{}), IconCode{0})});
        EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(named("Add"))), themed->c_str());
        EXPECT_STREQ(gtk_menu_button_get_icon_name(GTK_MENU_BUTTON(named("AddMenu"))),
                     themed->c_str());
    }
    settle();
    std::filesystem::remove_all(svg);
}

TEST_F(GtkToolbar, ItemSignalsPostTheirActions) {
    qev_gtk::install_toolbar(
        root, Items{item("B", kinds::Button{}, 11), item("T", kinds::Toggle{false}, 12),
                    item("G", three_segments(0), 13), item("Z", kinds::Toggle{false}, 0),
                    item("N", kinds::Button{}, 0)});
    g_signal_emit_by_name(named("B"), "clicked");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(named("T")), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(named("T")), FALSE);
    GtkWidget* third = gtk_widget_get_last_child(named("G"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(third), TRUE);  // the first becomes inactive
    EXPECT_EQ(take(), (Events{ev::MenuAction{11}, ev::ToolbarAction{true, 12},
                              ev::ToolbarAction{false, 12}, ev::ToolbarAction{uint64_t{2}, 13}}));

    // Without an action id an item shows its state and posts nothing.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(named("Z")), TRUE);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(named("Z"))));
    g_signal_emit_by_name(named("N"), "clicked");
    EXPECT_EQ(take(), Events{});
}

TEST_F(GtkToolbar, UpdatesChangeStateInPlaceAndPostNothing) {
    qev_gtk::install_toolbar(
        root, Items{item("T", kinds::Toggle{false}, 12), item("G", three_segments(0), 13),
                    item("S", kinds::Search{"", ""}, 14)});
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"T", updates::ToggleActive{true}});
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(named("T"))));

    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"G", updates::SegmentSelection{2}});
    std::vector<bool> active;
    for (GtkWidget* c : qev_gtk_test::children_of(named("G")))
        active.push_back(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c)));
    EXPECT_EQ(active, (std::vector<bool>{false, false, true}));

    watch_search(named("S"));
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"S", updates::SearchText{"core"}});
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(named("S"))), "core");
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"G", updates::Sensitivity{false}});
    EXPECT_FALSE(gtk_widget_get_sensitive(named("G")));

    // Unknown ids and updates of the wrong type are ignored.
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"nope", updates::Sensitivity{false}});
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"S", updates::ToggleActive{true}});
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"T", updates::SearchText{"x"}});
    qev_gtk::update_toolbar_state(root, qev::AnyValue::of(std::string("not an update")));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(named("T"))));
    await_search();  // the core's text is not reported
    EXPECT_EQ(take(), Events{});
}

TEST_F(GtkToolbar, SearchPostsOnlyChangedText) {
    qev_gtk::install_toolbar(root, Items{item("S", kinds::Search{"abc", ""}, 14)});
    GtkWidget* entry = named("S");
    watch_search(entry);
    // Keystrokes at the end of the text, and backspace.
    const auto length = [&] {
        return static_cast<int>(g_utf8_strlen(gtk_editable_get_text(GTK_EDITABLE(entry)), -1));
    };
    const auto type = [&](const char* text) {
        int end = length();
        gtk_editable_insert_text(GTK_EDITABLE(entry), text, -1, &end);
        await_search();
    };
    const auto backspace = [&] {
        gtk_editable_delete_text(GTK_EDITABLE(entry), length() - 1, length());
        await_search();
    };
    type("d");
    backspace();  // back to the item's text
    EXPECT_EQ(take(), (Events{ev::ToolbarAction{std::string("abcd"), 14}}));

    // The core's text becomes the last text: not reported, nor again when
    // the user returns to it; the same text again leaves the entry alone.
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"S", updates::SearchText{"core"}});
    await_search();
    backspace();
    type("e");
    EXPECT_EQ(take(), (Events{ev::ToolbarAction{std::string("cor"), 14}}));
    int changes = 0;
    g_signal_connect_swapped(entry, "changed", G_CALLBACK(+[](int* n) { ++*n; }), &changes);
    qev_gtk::update_toolbar_state(root, ToolbarUpdate{"S", updates::SearchText{"core"}});
    settle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(take(), Events{});
}

TEST_F(GtkToolbar, AWindowFinalisedAfterTheTeardownLeavesTheBackendStateAlone) {
    qev_gtk::install_toolbar(root, Items{item("B", kinds::Button{}, 1)});
    qev_gtk::teardown_backend_state();
    ASSERT_FALSE(qev_gtk::backend_state_live());
    gtk_window_destroy(window.window.get());
    window = {};
    settle();
    EXPECT_FALSE(qev_gtk::backend_state_live());
}

// A status text that arrives longer than the header bar has room for, as a
// station's name and an announced title do: the window keeps its width and
// the text ends in an ellipsis in the space left beside the buttons.
TEST_F(GtkToolbar, ALongTextItemEllipsizesInsteadOfWideningTheWindow) {
    GtkWidget* shown = GTK_WIDGET(window.window.get());
    gtk_window_present(window.window.get());
    const auto install = [&](std::string text) {
        NativeToolbarItem status = item("L", kinds::Text{}, 0, 2);
        status.label = std::move(text);
        Items items{status};
        for (const char* id : {"P", "N", "S", "F"}) items.push_back(item(id, kinds::Button{}));
        qev_gtk::install_toolbar(root, items);
        ASSERT_TRUE(qev_gtk_test::await_frames(shown, 3));
    };
    ASSERT_NO_FATAL_FAILURE(install("Short"));
    const int width = gtk_widget_get_width(shown);
    ASSERT_GT(width, 0);
    std::string text = "Harbour Radio With A Name Longer Than Any Header Bar ·";
    for (int i = 0; i < 6; ++i) text += " Artist And Their Very Long Song Title";
    ASSERT_NO_FATAL_FAILURE(install(text));

    EXPECT_EQ(gtk_widget_get_width(shown), width) << "the text widened the window";
    GtkWidget* label = named("L");
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), text.c_str());
    EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))));
    EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label))), 1);
    // Every button stays inside the window.
    for (const char* id : {"P", "N", "S", "F"}) {
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(named(id), shown, &bounds)) << id;
        EXPECT_LE(bounds.origin.x + bounds.size.width, static_cast<float>(width)) << id;
    }
    settle();
}

// The status beside a section's tabs, under a window title: it takes the
// header's free width, beside the tabs and before the trailing buttons, and
// shows whole where that is room enough; a longer one fills that width and
// ends in an ellipsis.
TEST_F(GtkToolbar, TheStatusTakesTheFreeWidthOfTheHeader) {
    GtkWidget* shown = GTK_WIDGET(window.window.get());
    gtk_window_set_title(window.window.get(), "Harbour Lights Radio");
    struct Case {
        int width;
        std::string status;
        bool whole;
    };
    const std::string playing = "Harbour Lights Radio \u00b7 Pier Trio - Evening Calm";
    for (const Case& c :
         {Case{1100, playing, true}, Case{1600, playing, true},
          Case{1100, playing + " (Live At The Old Harbour Hall, Second Night)", false}}) {
        NativeToolbarItem text = item("L", kinds::Text{}, 0, 2);
        text.label = c.status;
        NativeToolbarItem tabs =
            item("G",
                 kinds::Segmented{
                     {{"Top", {}}, {"Countries", {}}, {"Genres", {}}, {"Languages", {}}}, 0},
                 0, 2);
        Items items{item("<", kinds::Button{}, 0, 2), tabs, text};
        // Five buttons showing symbols, as a transport's do.
        for (const char* id : {"P", "Y", "N", "S", "F"}) {
            items.push_back(item(id, kinds::Button{}));
            items.back().icon = qev_core::menu::IconCode{24};
        }
        qev_gtk::install_toolbar(root, items);
        GtkWidget* label = named("L");
        ASSERT_TRUE(GTK_IS_LABEL(label));
        int natural = 0;
        gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr,
                           nullptr);
        gtk_window_set_default_size(window.window.get(), c.width, 700);
        gtk_window_present(window.window.get());
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
            return gtk_widget_get_width(shown) > c.width - 20 && gtk_widget_get_width(label) > 0;
        })) << c.width;
        ASSERT_TRUE(qev_gtk_test::await_frames(shown, 3));
        EXPECT_LE(gtk_widget_get_width(shown), c.width) << "the status widened the window";

        SCOPED_TRACE(std::to_string(c.width) + ": given " +
                     std::to_string(gtk_widget_get_width(label)) + " of " +
                     std::to_string(natural));
        EXPECT_EQ(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))), !c.whole);
        graphene_rect_t status, first_button, last_button;
        ASSERT_TRUE(gtk_widget_compute_bounds(label, shown, &status));
        ASSERT_TRUE(gtk_widget_compute_bounds(named("P"), shown, &first_button));
        ASSERT_TRUE(gtk_widget_compute_bounds(named("F"), shown, &last_button));
        if (c.whole) {
            EXPECT_GE(gtk_widget_get_width(label), natural);
        } else {
            // All the width up to the buttons, but the boxes' spacing.
            EXPECT_GE(status.origin.x + status.size.width, first_button.origin.x - 12.0f);
        }
        EXPECT_LE(status.origin.x + status.size.width, first_button.origin.x);
        EXPECT_LE(last_button.origin.x + last_button.size.width, static_cast<float>(c.width));
    }
    settle();
}

// A page's title (a pushed page's) and its back button share the header
// with the toolbar: the title sits between the leading and the trailing
// items while there is a toolbar and the button before them; both follow a
// new toolbar, go back to the header bar with the last, and hiding them
// leaves the items in place.
TEST_F(GtkToolbar, APageTitleSitsBetweenTheItemsAndFollowsTheToolbar) {
    GtkWidget* header = window.header;
    ASSERT_TRUE(ADW_IS_HEADER_BAR(header));
    const auto title = qev_gtk::ObjectRef<GtkWidget>::sink(adw_window_title_new("Germany", ""));
    const Items items{item("L", kinds::Text{}, 0, 2), item("P", kinds::Button{})};
    const auto row_of = [&] { return adw_header_bar_get_title_widget(ADW_HEADER_BAR(header)); };
    const auto between_the_items = [&] {
        GtkWidget* status = named("L");
        GtkWidget* button = named("P");
        if (status == nullptr || button == nullptr) return false;
        GtkWidget* row = row_of();
        return row != nullptr && row != title.get() && gtk_widget_is_ancestor(title.get(), row) &&
               gtk_widget_is_ancestor(status, row) && gtk_widget_is_ancestor(button, row);
    };

    // A back button at the header's start goes into the row too, before the
    // items, so the header centres nothing beside the row.
    const auto back = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_button_new());
    const auto leads_the_row = [&] {
        GtkWidget* row = row_of();
        if (row == nullptr || !gtk_widget_is_ancestor(back.get(), row)) return false;
        graphene_rect_t button, status;
        return gtk_widget_compute_bounds(back.get(), row, &button) &&
               gtk_widget_compute_bounds(named("L"), row, &status) &&
               button.origin.x < status.origin.x;
    };
    gtk_window_present(window.window.get());
    qev_gtk::show_at_header_start(header, back.get());
    EXPECT_EQ(gtk_widget_get_ancestor(back.get(), ADW_TYPE_HEADER_BAR), header);

    // Shown before the toolbar, it moves into the row; it follows a new one.
    qev_gtk::show_header_title(header, title.get());
    EXPECT_EQ(row_of(), title.get());
    qev_gtk::install_toolbar(root, items);
    EXPECT_TRUE(between_the_items());
    qev_gtk::install_toolbar(root, items);
    EXPECT_TRUE(between_the_items());
    ASSERT_TRUE(qev_gtk_test::await_frames(GTK_WIDGET(window.window.get()), 2));
    EXPECT_TRUE(leads_the_row());
    // Shown twice, it is there once.
    qev_gtk::show_header_title(header, title.get());
    EXPECT_TRUE(between_the_items());
    // Hidden, the items stay; shown again, it is back between them.
    qev_gtk::hide_header_title(header, title.get());
    EXPECT_EQ(gtk_widget_get_parent(title.get()), nullptr);
    EXPECT_NE(named("L"), nullptr);
    EXPECT_NE(row_of(), nullptr);
    qev_gtk::show_header_title(header, title.get());
    EXPECT_TRUE(between_the_items());
    // Without a toolbar the header bar shows it as its own title, and the
    // button at its own start.
    qev_gtk::install_toolbar(root, Items{});
    EXPECT_EQ(row_of(), title.get());
    EXPECT_EQ(gtk_widget_get_ancestor(back.get(), ADW_TYPE_HEADER_BAR), header);
    qev_gtk::hide_header_title(header, title.get());
    EXPECT_EQ(row_of(), nullptr);
    qev_gtk::hide_from_header_start(header, back.get());
    EXPECT_EQ(gtk_widget_get_parent(back.get()), nullptr);
    settle();
}

TEST_F(GtkToolbar, WidgetsOutsideAWindowWithHeaderBarHaveNoToolbar) {
    qev_gtk::ObjectRef<GtkWidget> loose = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_fixed_new());
    qev_gtk::install_toolbar(loose.get(), Items{item("B", kinds::Button{}, 1)});
    qev_gtk::update_toolbar_state(loose.get(), ToolbarUpdate{"B", updates::Sensitivity{false}});
    EXPECT_TRUE(qev_gtk::toolbar_widgets(loose.get()).empty());
    EXPECT_TRUE(qev_gtk::toolbar_widgets(root).empty());
}

}  // namespace
