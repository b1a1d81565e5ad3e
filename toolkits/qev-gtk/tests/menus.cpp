// The menu bar on a real application window, context menus kept per widget
// and navigation-menu rows with their badges, images and row menus.
#include "lib/menus/menus.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "lib/images/icons.hpp"
#include "lib/menus/popup_menu.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev_core/menu/menu_entry.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/backend_record.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using namespace qev_core::menu;
using qev_gtk_test::children_of;
using qev_gtk_test::controllers_of_type;
namespace ev = qev_core::tree::events;
using qev_core::tree::NodeEvent;

// The target expected on menu events: the largest 64-bit value, well away from the window ids 1
// and 2 used below.
constexpr uint64_t kFirstRoot = std::numeric_limits<uint64_t>::max();

// The defaulted comparison covers target and event together, so whole lists of posted events can
// be compared in one check.
struct Posted {
    uint64_t target;
    NodeEvent event;
    bool operator==(const Posted&) const = default;
};

// Frees GLib's copy after taking the text. A missing attribute gives an empty string, which is why
// an item without an accelerator ends in a bare "|" in the outline.
std::string attribute(GMenuModel* menu, int i, const char* name) {
    gchar* value = nullptr;
    if (!g_menu_model_get_item_attribute(menu, i, name, "s", &value)) return "";
    std::string text(value);
    g_free(value);
    return text;
}

// Each section of `menu` as "label|action|accel" lines, submenus as
// "label>" followed by their own sections in brackets.
std::string outline(GMenuModel* menu) {
    // Builds the text recursively. A section with the item Open, action qevmenu.a5 and key
    // <Primary>o becomes "{Open|qevmenu.a5|<Primary>o;}", and a menu without any items becomes an
    // empty string, so an unfilled submenu reads "File>[]".
    std::string out;
    for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
        // Both link calls return references owned by the caller, so the section is released after
        // its items and each submenu after its recursion. A null section still yields its pair of
        // braces.
        GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
        out += "{";
        for (int i = 0; section && i < g_menu_model_get_n_items(section); ++i) {
            out += attribute(section, i, G_MENU_ATTRIBUTE_LABEL);
            if (GMenuModel* sub = g_menu_model_get_item_link(section, i, G_MENU_LINK_SUBMENU)) {
                out += ">[" + outline(sub) + "]";
                g_object_unref(sub);
            } else {
                // Action and accelerator are written for plain items only. A submenu shows its
                // label and content.
                out += "|" + attribute(section, i, G_MENU_ATTRIBUTE_ACTION) + "|" +
                       attribute(section, i, "accel");
            }
            out += ";";
        }
        if (section) g_object_unref(section);
        out += "}";
    }
    return out;
}

// A missing state and a state of false both give false, so a true answer proves that the action
// exists and is on. The state has to be a boolean.
bool state_of(GActionGroup* group, const char* action) {
    GVariant* state = g_action_group_get_action_state(group, action);
    if (state == nullptr) return false;
    const bool on = g_variant_get_boolean(state);
    g_variant_unref(state);
    return on;
}

std::vector<GtkWidget*> popovers_of(GtkWidget* widget) {
    return qev_gtk_test::children_of_type(widget, GTK_TYPE_POPOVER_MENU);
}

std::vector<std::string> accels_for(GtkApplication* app, const char* action) {
    // The strings are copied before the array that owns them is freed.
    std::vector<std::string> out;
    gchar** accels = gtk_application_get_accels_for_action(app, action);
    for (gchar** a = accels; a && *a; ++a) out.emplace_back(*a);
    g_strfreev(accels);
    return out;
}

// Shares one backend record between the tests and collects each event that reaches the sink. Tests
// call start_application when they need an application, act on the widgets, then compare what take
// returns.
class GtkMenus : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        qev_gtk::set_event_sink([this](uint64_t target, NodeEvent e) {
            posted.push_back({target, std::move(e)});
        });
    }
    void TearDown() override {
        // Windows go first, and the work their destruction queued runs while the record is still
        // whole. The record's references are dropped next, the application last among them, and
        // the backend state with the sink goes at the end, while the fixture the sink points to
        // still exists.
        for (GtkWidget* w : windows) gtk_window_destroy(GTK_WINDOW(w));
        qev_gtk_test::run_pending();
        record.windows.clear();
        record.main_root.reset();
        record.menu_actions.reset();
        record.application.reset();
        qev_gtk::teardown_backend_state();
    }

    // A registered application with a main window built as the backend
    // builds it, and one further window in the record's window list.
    GtkApplication* start_application() {
        // Non-unique, so the fixed id does not tie this process to another one that uses it at the
        // same time.
        AdwApplication* app = adw_application_new("org.qev.tests.menus", G_APPLICATION_NON_UNIQUE);
        GError* error = nullptr;
        // Registering runs the application's startup without entering its main loop, which has to
        // happen before windows are added to it.
        EXPECT_TRUE(g_application_register(G_APPLICATION(app), nullptr, &error));
        if (error) g_error_free(error);
        record.application = qev_gtk::ObjectRef<AdwApplication>::adopt(app);
        qev_gtk::BuiltWindow main = qev_gtk::build_main_window(
            GTK_APPLICATION(app), "Main", qev_gtk::WindowRole::Main, 1, 400, 300);
        // The main window is known to the record through its root, and the further one through the
        // window list. That gives the tests one window of each kind to check the menu actions on.
        record.main_root = main.root;
        windows.push_back(GTK_WIDGET(main.window.get()));
        qev_gtk::BuiltWindow further = qev_gtk::build_main_window(
            GTK_APPLICATION(app), "Further", qev_gtk::WindowRole::Secondary, 2, 300, 200);
        windows.push_back(GTK_WIDGET(further.window.get()));
        record.windows.push_back({further.window, further.root, 2});
        return GTK_APPLICATION(app);
    }

    // Hands over the collected events and leaves the list empty, so each check sees just what was
    // posted since the one before.
    std::vector<Posted> take() { return std::exchange(posted, {}); }

    qev_gtk::BackendRecord record;
    // Destroyed in TearDown. After start_application, index 0 is the main window and index 1 the
    // further one.
    std::vector<GtkWidget*> windows;
    std::vector<Posted> posted;
};

TEST_F(GtkMenus, MenuBarInstallsModelActionsAcceleratorsAndPreferences) {
    GtkApplication* app = start_application();
    // The list holds the edge cases: two separators in a row, two role items without a label, a
    // check item that is on, and a comma as a key.
    const std::vector<MenuEntry> entries{
        Submenu{.title = "File",
                .children = {Item{.label = "Open",
                                  .accelerator = Accelerator{.key = "o", .primary = true},
                                  .action = 5},
                             Separator{}, Separator{}, Item{.label = "", .role = MenuRole::Quit}}},
        Submenu{.title = "Edit",
                .children = {Item{.label = "Shuffle", .action = 9, .check = CheckState::On},
                             Item{.label = "",
                                  .accelerator = Accelerator{.key = ",", .primary = true},
                                  .action = 12,
                                  .role = MenuRole::Preferences}}},
    };
    qev_gtk::install_menu_bar(record, qev::AnyValue::of(entries));

    GtkWidget* bar = qev_gtk::installed_menu_bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(GTK_IS_POPOVER_MENU_BAR(bar));
    // The bar belongs to the main window's widget tree and not to the further window's.
    EXPECT_EQ(gtk_widget_get_root(bar), GTK_ROOT(windows[0]));
    // Before the window's first frame the bar holds its menus' titles; the
    // items come once that frame is painted.
    const auto bar_outline = [&] {
        return outline(gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar)));
    };
    EXPECT_EQ(bar_outline(), "{File>[];Edit>[];}");
    // Traced from the entries: the two separators make one section break and no empty "{}" between
    // them. The role items receive the labels Quit and Preferences. Quit points at the
    // application's own action, while Preferences keeps its number 12 as qevmenu.a12, and its key
    // "," is spelled comma.
    const std::string full =
        "{File>[{Open|qevmenu.a5|<Primary>o;}{Quit|app.quit|;}];"
        "Edit>[{Shuffle|qevmenu.a9|;Preferences|qevmenu.a12|<Primary>comma;}];}";
    // The main window alone is shown, because the bar sits in it and its first painted frame is
    // what fills the menus.
    gtk_window_present(GTK_WINDOW(windows[0]));
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] { return bar_outline() == full; }));
    EXPECT_EQ(bar_outline(), full);
    take();  // what showing the window posted (its size)

    // Items post the menu-action event to the first root, through the main
    // window and through the further window alike.
    ASSERT_TRUE(record.menu_actions);
    // Action names are the letter a and the entry's number within the qevmenu group, so entry 5 is
    // qevmenu.a5. The lookup starts at the window, so each window must be able to reach the group.
    EXPECT_TRUE(gtk_widget_activate_action(windows[0], "qevmenu.a5", nullptr));
    EXPECT_TRUE(gtk_widget_activate_action(windows[1], "qevmenu.a12", nullptr));
    EXPECT_EQ(take(), (std::vector<Posted>{{kFirstRoot, ev::MenuAction{5}},
                                           {kFirstRoot, ev::MenuAction{12}}}));

    // A check item's mark is the core's: neither a state change nor an
    // activation moves it.
    auto* group = G_ACTION_GROUP(record.menu_actions.get());
    // The request to switch the mark off is ignored: the state stays on, and the list taken below
    // shows that it posted nothing either. The activation posts its event and leaves the mark as
    // it was.
    g_action_group_change_action_state(group, "a9", g_variant_new_boolean(FALSE));
    EXPECT_TRUE(state_of(group, "a9"));
    g_action_group_activate_action(group, "a9", nullptr);
    EXPECT_TRUE(state_of(group, "a9"));
    EXPECT_EQ(take(), (std::vector<Posted>{{kFirstRoot, ev::MenuAction{9}}}));

    // GTK answers the registered accelerators in its normal form, where the
    // primary modifier is Control.
    EXPECT_EQ(accels_for(app, "qevmenu.a5"), std::vector<std::string>{"<Control>o"});
    EXPECT_EQ(accels_for(app, "qevmenu.a12"), std::vector<std::string>{"<Control>comma"});
    // The check item was given no key, so nothing is registered for it.
    EXPECT_TRUE(accels_for(app, "qevmenu.a9").empty());

    // The application-wide preferences action leads to the entry with the preferences role, so it
    // posts the same number 12 as choosing the item itself.
    g_action_group_activate_action(G_ACTION_GROUP(app), "preferences", nullptr);
    EXPECT_EQ(take(), (std::vector<Posted>{{kFirstRoot, ev::MenuAction{12}}}));

    // A second installation replaces the bar and the group.
    GActionGroup* first_group = group;
    // The entries are passed bare here and wrapped in an AnyValue in the first call. The function
    // takes both forms.
    qev_gtk::install_menu_bar(
        record, std::vector<MenuEntry>{
                    Submenu{.title = "Help", .children = {Item{.label = "Guide", .action = 20}}}});
    GtkWidget* second = qev_gtk::installed_menu_bar();
    ASSERT_NE(second, bar);
    // Counting the bars beside the new one shows that the old bar left its parent and was not just
    // covered.
    std::size_t bars = 0;
    for (GtkWidget* c : children_of(gtk_widget_get_parent(second)))
        if (GTK_IS_POPOVER_MENU_BAR(c)) ++bars;
    EXPECT_EQ(bars, 1u);
    EXPECT_NE(G_ACTION_GROUP(record.menu_actions.get()), first_group);
    // The further window has to follow the replacement too: the old action is no longer found from
    // it, while the new one is.
    EXPECT_FALSE(gtk_widget_activate_action(windows[1], "qevmenu.a5", nullptr));
    EXPECT_TRUE(gtk_widget_activate_action(windows[1], "qevmenu.a20", nullptr));
    EXPECT_EQ(take(), (std::vector<Posted>{{kFirstRoot, ev::MenuAction{20}}}));
    // The keys of the replaced bar's items are released.
    EXPECT_TRUE(accels_for(app, "qevmenu.a5").empty());
    EXPECT_TRUE(accels_for(app, "qevmenu.a12").empty());

    // set_accels replaces the list of an action.
    qev_gtk::set_accels(app, "qevmenu.a20", {"F1", "<Primary>question"});
    EXPECT_EQ(accels_for(app, "qevmenu.a20"),
              (std::vector<std::string>{"F1", "<Control>question"}));
}

TEST_F(GtkMenus, MenuBarNeedsAMainWindowWithAnApplication) {
    const std::vector<MenuEntry> entries{Item{.label = "Open", .action = 5}};
    // The record is empty at this point, so there is no root from which a window could be found.
    qev_gtk::install_menu_bar(record, entries);  // no main root
    GtkWidget* window = gtk_window_new();
    windows.push_back(window);
    GtkWidget* root = gtk_fixed_new();
    gtk_window_set_child(GTK_WINDOW(window), root);
    // Retained because the window holds its own reference to the root. TearDown gives this one
    // back.
    record.main_root = qev_gtk::ObjectRef<GtkWidget>::retain(root);
    qev_gtk::install_menu_bar(record, entries);  // a window without application
    // Neither call may leave anything behind: no bar, no action group in the record and no action
    // reachable from the window.
    EXPECT_EQ(qev_gtk::installed_menu_bar(), nullptr);
    EXPECT_FALSE(record.menu_actions);
    EXPECT_FALSE(gtk_widget_activate_action(window, "qevmenu.a5", nullptr));
}

TEST_F(GtkMenus, ContextMenuIsReplacedReusedAndRemoved) {
    GtkWidget* window = gtk_window_new();
    windows.push_back(window);
    GtkWidget* box = qev_gtk_test::sized_box(200, 100);
    gtk_window_set_child(GTK_WINDOW(window), box);
    // The window is shown so that the popovers opened further down have a visible parent.
    gtk_window_present(GTK_WINDOW(window));

    qev_gtk::context_menu(
        box, qev::AnyValue::of(std::vector<MenuEntry>{Item{.label = "Rename", .action = 3}}));
    GtkPopover* first = qev_gtk::context_popover(box);
    ASSERT_NE(first, nullptr);
    // The extra reference keeps the first popover alive after it is replaced. Without it, asking
    // for its parent below could touch a freed widget.
    auto first_ref = qev_gtk::ObjectRef<GtkWidget>::retain(GTK_WIDGET(first));
    qev_gtk::context_menu(box, std::vector<MenuEntry>{Item{.label = "Delete", .action = 4},
                                                      Item{.label = "Copy", .action = 5}});
    GtkPopover* second = qev_gtk::context_popover(box);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The old popover must be unparented, and the next check shows that the new one is the single
    // popover left on the box.
    EXPECT_EQ(gtk_widget_get_parent(first_ref.get()), nullptr);
    EXPECT_EQ(popovers_of(box), std::vector<GtkWidget*>{GTK_WIDGET(second)});
    EXPECT_EQ(outline(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(second))),
              "{Delete|qevmenu.a4|;Copy|qevmenu.a5|;}");
    // A widget that cannot be targeted receives no pointer input, and the press gestures on the
    // box would not fire.
    EXPECT_TRUE(gtk_widget_get_can_target(box));

    // One pair of press controllers, opening the current popover at the
    // press point, again on every press.
    auto clicks = controllers_of_type(box, GTK_TYPE_GESTURE_CLICK);
    auto long_presses = controllers_of_type(box, GTK_TYPE_GESTURE_LONG_PRESS);
    ASSERT_EQ(clicks.size(), 1u);
    ASSERT_EQ(long_presses.size(), 1u);
    // Button 3 is the secondary mouse button, so a plain primary click does not open the menu.
    EXPECT_EQ(gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(clicks[0])), 3u);
    for (int press = 0; press < 2; ++press) {
        // The gesture's signal is emitted directly with a press count of 1 and a point. The
        // fractions are cut and not rounded: 30.6 and 40.2 give 30 and 40, in a rectangle of one
        // by one.
        g_signal_emit_by_name(clicks[0], "pressed", 1, 30.6, 40.2);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(second)));
        GdkRectangle point{};
        ASSERT_TRUE(gtk_popover_get_pointing_to(second, &point));
        EXPECT_EQ((std::vector<int>{point.x, point.y, point.width, point.height}),
                  (std::vector<int>{30, 40, 1, 1}));
        gtk_popover_popdown(second);
        // Closing may leave work for the loop. The popover has to survive that work, since the
        // second press opens the same one again.
        qev_gtk_test::run_pending();
        EXPECT_EQ(qev_gtk::context_popover(box), second);  // kept after closing
    }
    // The long-press signal passes just the point, without a press count, so it takes one argument
    // fewer than the click's.
    g_signal_emit_by_name(long_presses[0], "pressed", 5.0, 6.0);
    GdkRectangle point{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(second, &point));
    EXPECT_EQ(point.x, 5);
    gtk_popover_popdown(second);

    // Activated from the box itself, which shows that the context menu brings its own actions:
    // this window has no menu bar.
    EXPECT_TRUE(gtk_widget_activate_action(box, "qevmenu.a4", nullptr));
    EXPECT_EQ(take(), (std::vector<Posted>{{kFirstRoot, ev::MenuAction{4}}}));

    // An empty list removes the menu; a press then shows nothing.
    qev_gtk::context_menu(box, std::vector<MenuEntry>{});
    EXPECT_EQ(qev_gtk::context_popover(box), nullptr);
    EXPECT_TRUE(popovers_of(box).empty());
    g_signal_emit_by_name(clicks[0], "pressed", 1, 1.0, 1.0);

    // Released, the widget leaves the table with its popover.
    qev_gtk::context_menu(box, std::vector<MenuEntry>{Item{.label = "Again", .action = 6}});
    // Called with the window and not the box, so the release has to reach widgets further down the
    // tree.
    qev_gtk::forget_menus_widget(window);
    EXPECT_EQ(qev_gtk::context_popover(box), nullptr);
    EXPECT_TRUE(popovers_of(box).empty());

    // Destroyed with its menu, the widget takes the popover off first.
    qev_gtk::context_menu(box, std::vector<MenuEntry>{Item{.label = "Last", .action = 7}});
    // Capturing starts before the box goes away, because GTK prints its warning about children
    // left while the widget is being finalized.
    qev_test::StderrCapture captured;
    gtk_window_set_child(GTK_WINDOW(window), nullptr);  // the last reference to the box
    EXPECT_EQ(captured.take().find("children left"), std::string::npos);
    EXPECT_EQ(qev_gtk::context_popover(box), nullptr);  // looked up by address only
}

TEST_F(GtkMenus, NavMenuRowsCarryBadgesImagesSectionsAndMenus) {
    GtkWidget* window = gtk_window_new();
    windows.push_back(window);
    GtkWidget* list = gtk_list_box_new();
    gtk_window_set_child(GTK_WINDOW(window), list);
    gtk_window_present(GTK_WINDOW(window));
    auto* list_box = GTK_LIST_BOX(list);
    // One image file for the tinted leading image of row 1.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qev-gtk-menus-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    GdkPixbuf* dot = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2);
    // Opaque green in red, green, blue, alpha order, which differs from the red tint given to the
    // row.
    gdk_pixbuf_fill(dot, 0x00ff00ffu);
    ASSERT_TRUE(gdk_pixbuf_save(dot, (root / "dot.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(dot);
    // The rows name images without a file ending: "dot" is found as dot.png in this directory, for
    // as long as the variable is set.
    qev_test::ScopedEnv image_root("QEV_IMAGE_ROOT", root.c_str());

    // The columns run in parallel, entry i belonging to row i, and the titles give three rows. A
    // shorter column leaves the remaining rows without that part: the single badge goes to row 0.
    // An empty optional skips a row in the middle.
    qev_spec::NavMenuProps columns;
    columns.titles = {"Inbox", "Starred", "Trash"};
    columns.badges = {"3"};
    columns.leading_images = {std::nullopt, "dot"};
    columns.leading_tints = {std::nullopt, qev::Rgba{1, 0, 0, 1}};
    columns.trailing_images = {std::nullopt, "no-such-image"};
    columns.section_titles = {"Mail", std::nullopt, "Other"};
    // One list of entries for each row. The first two are empty, so just the third row gets a
    // menu.
    columns.menus = qev::AnyValue::of(
        std::vector<std::vector<MenuEntry>>{{}, {}, {Item{.label = "Empty", .action = 4}}});
    qev_gtk::nav_menu_row(list_box, columns);

    auto child = [&](int i) {
        return gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(list_box, i));
    };
    // Index 2 exists and index 3 does not, so there are exactly three rows.
    ASSERT_NE(gtk_list_box_get_row_at_index(list_box, 2), nullptr);
    EXPECT_EQ(gtk_list_box_get_row_at_index(list_box, 3), nullptr);

    // Row 0: title and badge in a box.
    ASSERT_TRUE(GTK_IS_BOX(child(0)));
    auto parts = children_of(child(0));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(parts[0])), "Inbox");
    // Aligned to the start and told to expand, the title takes the free width and pushes the badge
    // to the end of the row. Text that is too long is cut with an ellipsis.
    EXPECT_EQ(gtk_label_get_xalign(GTK_LABEL(parts[0])), 0.0f);
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(parts[0])), PANGO_ELLIPSIZE_END);
    EXPECT_TRUE(gtk_widget_get_hexpand(parts[0]));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(parts[1])), "3");
    EXPECT_TRUE(gtk_widget_has_css_class(parts[1], "dim-label"));
    EXPECT_TRUE(gtk_widget_has_css_class(parts[1], "numeric"));
    EXPECT_EQ(gtk_widget_get_halign(parts[1]), GTK_ALIGN_END);

    // Row 1: the tinted leading image as a symbol and the title; a trailing
    // name that resolves to nothing gives no image at all.
    parts = children_of(child(1));
    // Two parts, the image and the title: the badge column ends before this row, and the name that
    // was not found leaves no gap or placeholder.
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_TRUE(GTK_IS_IMAGE(parts[0]));
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(parts[0])), GTK_IMAGE_PAINTABLE);
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(parts[0])), 20);
    EXPECT_EQ(gtk_widget_get_margin_start(parts[0]), 2);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(parts[1])), "Starred");
    // A trailing image that resolves sits at the end.
    qev_spec::NavMenuProps one;
    one.titles = {"Starred"};
    one.trailing_images = {"dot"};
    // A new widget starts with a floating reference, and this list gets no parent that would take
    // it, so the reference is sunk and held here.
    const auto other = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_list_box_new());
    GtkWidget* other_list = other.get();
    qev_gtk::nav_menu_row(GTK_LIST_BOX(other_list), one);
    const auto trailing_parts = children_of(
        gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(GTK_LIST_BOX(other_list), 0)));
    ASSERT_EQ(trailing_parts.size(), 2u);
    ASSERT_TRUE(GTK_IS_IMAGE(trailing_parts[1]));
    EXPECT_EQ(gtk_widget_get_halign(trailing_parts[1]), GTK_ALIGN_END);
    std::filesystem::remove_all(root);

    // Row 2: the title label itself, carrying the row menu.
    GtkWidget* trash = child(2);
    // With no badge and no image there is nothing to lay out, so the row holds the label directly
    // and not a box.
    ASSERT_TRUE(GTK_IS_LABEL(trash));
    // The list has an entry for each row with a menu and not for each row, so row 2's popover is
    // at index 0.
    const auto row_popovers = qev_gtk::nav_row_popovers(list_box);
    ASSERT_EQ(row_popovers.size(), 1u);
    EXPECT_EQ(popovers_of(trash), std::vector<GtkWidget*>{GTK_WIDGET(row_popovers[0])});
    EXPECT_TRUE(popovers_of(child(0)).empty());
    auto clicks = controllers_of_type(trash, GTK_TYPE_GESTURE_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(controllers_of_type(trash, GTK_TYPE_GESTURE_LONG_PRESS).size(), 1u);
    g_signal_emit_by_name(clicks[0], "pressed", 1, 8.0, 9.0);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(row_popovers[0])));
    gtk_popover_popdown(row_popovers[0]);
    EXPECT_TRUE(gtk_widget_activate_action(trash, "qevmenu.a4", nullptr));
    EXPECT_EQ(take(), (std::vector<Posted>{{kFirstRoot, ev::MenuAction{4}}}));

    // Section titles, and the header function's headings built from them.
    gtk_list_box_set_header_func(list_box, &qev_gtk::nav_menu_header, nullptr, nullptr);
    auto header = [&](int i) {
        return gtk_list_box_row_get_header(gtk_list_box_get_row_at_index(list_box, i));
    };
    // The first heading gets a small top margin of 2 and a later one 10, to set it apart from the
    // rows above. Index 7 is past the last row and must answer with no title.
    const struct {
        std::size_t index;
        std::optional<std::string> title;
        int margin_top;
    } sections[] = {{0, "Mail", 2}, {1, std::nullopt, 0}, {2, "Other", 10}, {7, std::nullopt, 0}};
    for (const auto& s : sections) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(qev_gtk::nav_menu_section_title(list_box, s.index), s.title);
        // There is no row 7 to ask for a header, so that case ends after the title lookup.
        if (s.index > 2) continue;
        GtkWidget* heading = header(static_cast<int>(s.index));
        // A row without a section title gets no header widget at all, not an empty label.
        if (!s.title) {
            EXPECT_EQ(heading, nullptr);
            continue;
        }
        ASSERT_TRUE(heading && GTK_IS_LABEL(heading));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(heading)), *s.title);
        EXPECT_TRUE(gtk_widget_has_css_class(heading, "heading"));
        EXPECT_TRUE(gtk_widget_has_css_class(heading, "dim-label"));
        EXPECT_EQ(gtk_widget_get_margin_top(heading), s.margin_top);
    }
    // Invalidated again, a row keeps its label header.
    GtkWidget* first_heading = header(0);
    gtk_list_box_invalidate_headers(list_box);
    EXPECT_EQ(header(0), first_heading);

    // Rebuilt without menus: the old row popover is detached and the new
    // titles replace the old ones.
    auto old_popover = qev_gtk::ObjectRef<GtkWidget>::retain(GTK_WIDGET(row_popovers[0]));
    while (GtkWidget* row = gtk_widget_get_first_child(list)) gtk_list_box_remove(list_box, row);
    // A single title and no other column. The checks below show that nothing is left from the
    // first build: no popover, no section title and no header.
    qev_gtk::nav_menu_row(list_box,
                          qev_spec::NavMenuProps{.titles = {"Only"}, .section_titles = {}});
    EXPECT_EQ(gtk_widget_get_parent(old_popover.get()), nullptr);
    EXPECT_TRUE(qev_gtk::nav_row_popovers(list_box).empty());
    EXPECT_TRUE(GTK_IS_LABEL(child(0)));
    EXPECT_EQ(qev_gtk::nav_menu_section_title(list_box, 0), std::nullopt);
    EXPECT_EQ(header(0), nullptr);
}

// The icon attribute of a menu's first item, as the icon it deserialises to.
qev_gtk::ObjectRef<GIcon> item_icon(GMenuModel* menu, int section_index, int item) {
    const auto section = qev_gtk::ObjectRef<GMenuModel>::adopt(
        g_menu_model_get_item_link(menu, section_index, G_MENU_LINK_SECTION));
    // A missing section, a missing attribute and data that is no icon all end in an empty result,
    // so the callers can test for absence in one way.
    if (!section) return {};
    // Passing no expected type accepts any form the icon was serialized to. The returned variant
    // is owned here and released after the icon has been made from it.
    GVariant* value = g_menu_model_get_item_attribute_value(section.get(), item, "icon", nullptr);
    if (value == nullptr) return {};
    auto icon = qev_gtk::ObjectRef<GIcon>::adopt(g_icon_deserialize(value));
    g_variant_unref(value);
    return icon;
}

TEST_F(GtkMenus, MenuItemsShowTheirIcons) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qev-gtk-menu-icons-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "svg");
    std::filesystem::create_directories(root / "images");
    {
        std::FILE* f = std::fopen((root / "svg" / "radio.svg").c_str(), "w");
        std::fputs("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>", f);
        std::fclose(f);
        std::FILE* g = std::fopen((root / "images" / "cover.png").c_str(), "w");
        // Plain text is enough for this file, because the checks compare its path and do not
        // decode it as an image.
        std::fputs("not read here", g);
        std::fclose(g);
    }
    // Each kind of file has its own root, so "radio" has to be found in the first and "cover" in
    // the second, both without a file ending.
    qev_test::ScopedEnv svg_root("QEV_VECTOR_SVG_ROOT", (root / "svg").c_str());
    qev_test::ScopedEnv image_root("QEV_IMAGE_ROOT", (root / "images").c_str());
    qev_gtk_test::init_gtk();
    const auto group = qev_gtk::ObjectRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    // The entries have no separator between them, so they all land in section 0, and the item
    // indices 0 to 4 below follow their order here.
    const auto menu = qev_gtk::ObjectRef<GMenu>::adopt(qev_gtk::app_menu(
        {Item{.label = "Add", .icon = IconCode{0}, .action = 1},
         Item{.label = "Radio", .icon = std::string("radio"), .action = 2},
         Item{.label = "Cover", .icon = std::string("cover"), .action = 3},
         Item{.label = "Nothing", .icon = std::string("no-such-icon"), .action = 4},
         Item{.label = "Plain", .action = 5}},
        group.get()));
    GMenuModel* model = G_MENU_MODEL(menu.get());

    // The theme may or may not have an icon for this code, so both outcomes are accepted: a themed
    // icon under that name, or no icon at all.
    const std::optional<std::string> themed = qev_gtk::theme_icon_name(0);
    const auto add = item_icon(model, 0, 0);
    if (themed) {
        ASSERT_TRUE(add && G_IS_THEMED_ICON(add.get()));
        EXPECT_STREQ(g_themed_icon_get_names(G_THEMED_ICON(add.get()))[0], themed->c_str());
    } else {
        EXPECT_FALSE(add);
    }
    // Gives an empty text for a missing icon and for one that is not a file icon, so neither can
    // match an expected path. The path string is a copy and is freed here, while the file object
    // still belongs to the icon.
    auto file_of = [](const qev_gtk::ObjectRef<GIcon>& icon) -> std::string {
        if (!icon || !G_IS_FILE_ICON(icon.get())) return "";
        char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon.get())));
        std::string out = path != nullptr ? path : "";
        g_free(path);
        return out;
    };
    EXPECT_EQ(file_of(item_icon(model, 0, 1)), (root / "svg" / "radio.svg").string());
    EXPECT_EQ(file_of(item_icon(model, 0, 2)), (root / "images" / "cover.png").string());
    // A name that matches no file leaves the item without an icon attribute, just like the last
    // item, which asked for none.
    EXPECT_FALSE(item_icon(model, 0, 3));
    EXPECT_FALSE(item_icon(model, 0, 4));
    std::filesystem::remove_all(root);
}

}  // namespace
