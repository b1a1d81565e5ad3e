// Menus and toolbar items in a real window through the framework's launch:
// the bar the core composed, a menu item chosen through its action, a
// toolbar toggle bound to a signal, and quitting by the quit accelerator.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/compat/toolbar_view.hpp"
#include "lib/menus/menus.hpp"
#include "lib/menus/toolbar.hpp"
#include "qev_core/launch/launch.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/signal.hpp"

namespace {

using qev_reactive::Signal;

// GLib hands out a copy of the string, which is freed once it is in the std::string. An item
// without a label gives an empty text.
std::string label_at(GMenuModel* menu, int i) {
    gchar* value = nullptr;
    if (!g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &value)) return "";
    std::string text(value);
    g_free(value);
    return text;
}

// The items of every section of `menu`, in order, with their submenus.
struct MenuRow {
    std::string label;
    std::string action;
    // Holds its own reference, so the submenu can be read after the model walk is over. It is
    // empty for an item that opens no submenu.
    qev_gtk::ObjectRef<GMenuModel> submenu;
};
// Flattens one level: the menu's own items are taken as sections and the items inside them become
// rows. An item without a section link gives a null section, and the inner loop then skips it.
std::vector<MenuRow> rows_of(GMenuModel* menu) {
    std::vector<MenuRow> rows;
    for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
        // The call returns a new reference, so it is adopted and not retained. Retaining it would
        // leave one reference too many and leak the section.
        const auto held = qev_gtk::ObjectRef<GMenuModel>::adopt(
            g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION));
        GMenuModel* section = held.get();
        for (int i = 0; section != nullptr && i < g_menu_model_get_n_items(section); ++i) {
            MenuRow row{label_at(section, i), "",
                        qev_gtk::ObjectRef<GMenuModel>::adopt(
                            g_menu_model_get_item_link(section, i, G_MENU_LINK_SUBMENU))};
            gchar* action = nullptr;
            if (g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_ACTION, "s",
                                                &action)) {
                row.action = action;
                g_free(action);
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Clearing the rows drops the submenu references they hold.
void release(std::vector<MenuRow>& rows) {
    rows.clear();
}

// The iterations do not block: work that is already due gets run, but a timer that is still
// waiting is not waited for.
void settle() {
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(GtkMenusAndToolbars, TheComposedBarTheToolbarAndQuitInARealWindow) {
    // The checks rely on launch returning after the quit action. The posted task drives the window
    // while the loop runs and stores what it sees, and the expectations are compared once launch
    // is back.
    qev_gtk_test::set_test_display_environment();
    // Left empty here and assigned in the root builder, which runs inside launch. The posted task
    // reads it after that.
    Signal<bool> repeat;
    int played = 0;
    // The starting values differ from the expected results, so a step that was not reached shows
    // up as a failure: the toggle starts true where false is expected, and the event count starts
    // at -1 where 0 is expected.
    struct Seen {
        std::vector<std::string> bar;
        std::string play_action;
        int played_after_choosing = -1;
        bool toggle_found = false;
        bool repeat_after_click = false;
        bool toggle_after_write = true;
        int toolbar_events_from_write = -1;
        std::vector<std::string> quit_actions;
    } seen;

    qev_gtk::ToolkitOptions options;
    // The process id keeps the application id distinct between runs. With a shared id,
    // GApplication could hand the launch over to an instance that is already running.
    options.application_id = "dev.quorvane.qev.test.m" + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow* window) {
        // Posting lets the window-opened callback return before the body starts turning the loop
        // itself. The window pointer is captured by value because the parameter is gone by then.
        qev_gtk::post_main([&, window] {
            // The bar's menus get their items once the window's first frame
            // is painted.
            const auto read_bar = [&] {
                // The reader is called again on each turn of the wait, so what an earlier,
                // incomplete pass collected is cleared first.
                seen.bar.clear();
                seen.play_action.clear();
                GMenuModel* model = gtk_popover_menu_bar_get_menu_model(
                    GTK_POPOVER_MENU_BAR(qev_gtk::installed_menu_bar()));
                std::vector<MenuRow> top = rows_of(model);
                for (const MenuRow& row : top) {
                    seen.bar.push_back(row.label);
                    // The title of each menu is recorded before this test, so the later comparison
                    // covers the whole bar although a single submenu is searched.
                    if (row.label != "Playback" || !row.submenu) continue;
                    std::vector<MenuRow> items = rows_of(row.submenu.get());
                    for (const MenuRow& item : items)
                        if (item.label == "Play") seen.play_action = item.action;
                    release(items);
                }
                release(top);
                // Finding the action of "Play" is the sign that the items have been filled in.
                // Titles alone do not end the wait.
                return !seen.play_action.empty();
            };
            // The order of the conditions matters: the reader casts the installed bar and asks for
            // its model, so it must not run before there is a bar.
            ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
                return gtk_widget_get_mapped(GTK_WIDGET(window)) && qev_gtk::installed_menu_bar() &&
                       read_bar();
            }));
            if (!seen.play_action.empty()) {
                // The action is looked up from the window, as a chosen item's would be, so this
                // also shows that the menu's action group can be reached from there.
                gtk_widget_activate_action(GTK_WIDGET(window), seen.play_action.c_str(), nullptr);
                settle();
            }
            seen.played_after_choosing = played;

            GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(window));
            GtkWidget* toggle = qev_gtk::toolbar_item_widget(content, "repeat");
            seen.toggle_found = toggle != nullptr && GTK_IS_TOGGLE_BUTTON(toggle);
            if (seen.toggle_found) {
                // Setting the button from code emits the same toggled signal as a click, which
                // should carry the new state into the bound signal.
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
                settle();
                seen.repeat_after_click = repeat.get_untracked();
                int events = 0;
                // Installed after the button was toggled, so it counts just the events caused by
                // the write below. The signal moves the button, but that must not come back as a
                // toolbar action, hence the expected 0.
                qev_core::tree::set_event_observer(
                    [&](uint64_t, const qev_core::tree::NodeEvent& e) {
                        if (std::holds_alternative<qev_core::tree::events::ToolbarAction>(e))
                            ++events;
                    });
                repeat.set(false);
                settle();
                // The observer refers to the counter local to this block, so it has to be removed
                // before the block ends.
                qev_core::tree::set_event_observer(std::nullopt);
                seen.toolbar_events_from_write = events;
                seen.toggle_after_write = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle));
            }

            GtkApplication* application = GTK_APPLICATION(g_application_get_default());
            // The answer is a null-terminated array that the caller owns. Its strings are copied
            // out before it is freed.
            gchar** actions = gtk_application_get_actions_for_accel(application, "<Primary>q");
            for (gchar** a = actions; a != nullptr && *a != nullptr; ++a)
                seen.quit_actions.push_back(*a);
            g_strfreev(actions);
            // Comes last because it ends the launch, and the steps above need the window and the
            // application alive.
            g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
        });
    };

    qev_core::LaunchSettings settings;
    settings.window_width = 480;
    settings.window_height = 400;
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings), [&](qev_core::NodeId root) {
        using namespace qev_pieces;
        // Created before the toolbar is built, since the toggle is bound to this very signal.
        repeat = Signal<bool>::create(false);
        set_menu_bar({MenuItem::menu("Playback", {MenuItem("Play").on_select([&] { ++played; })})});
        Label("Now playing")
            .toolbar(toolbar_items(
                std::vector<ToolbarItem>{ToolbarItem::toggle("repeat", "Repeat", repeat)}))
            .build(root);
    });

    // The application supplies just "Playback". The other three menus come from the core, which
    // places them around it.
    EXPECT_EQ(seen.bar, (std::vector<std::string>{"Edit", "View", "Playback", "Help"}));
    EXPECT_FALSE(seen.play_action.empty());
    EXPECT_EQ(seen.played_after_choosing, 1);
    EXPECT_TRUE(seen.toggle_found);
    EXPECT_TRUE(seen.repeat_after_click);
    EXPECT_FALSE(seen.toggle_after_write);
    EXPECT_EQ(seen.toolbar_events_from_write, 0);
    EXPECT_EQ(seen.quit_actions, (std::vector<std::string>{"app.quit"}));
}

// The menu bar takes its height from the window's content: the root is told
// the height the content really has below the header and the menu bar, not
// the window's height less the header alone.
TEST(GtkMenusAndToolbars, TheRootIsToldTheHeightLeftBelowTheMenuBar) {
    qev_gtk_test::set_test_display_environment();
    struct Seen {
        // The two heights start at different values, so they cannot be equal before real ones have
        // been stored.
        double reported_height = -1;
        int content_height = -2;
        int menu_bar_height = 0;
    } seen;
    qev_gtk::ToolkitOptions options;
    options.application_id = "dev.quorvane.qev.test.mh" + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow* window) {
        // Installed before the posted task, so sizes reported during the first layout are caught
        // as well. Each report overwrites the last, and the latest one counts.
        qev_core::tree::set_event_observer([&](uint64_t, const qev_core::tree::NodeEvent& e) {
            if (const auto* r = std::get_if<qev_core::tree::events::WindowResized>(&e))
                seen.reported_height = r->height;
        });
        qev_gtk::post_main([&, window] {
            GtkWidget* view = adw_application_window_get_content(ADW_APPLICATION_WINDOW(window));
            GtkWidget* content = qev_gtk::compat::toolbar_view_get_content(view);
            // The heights are read afresh on every turn. The wait ends when the bar has a height
            // and the reported value matches the content, so an earlier report made without the
            // bar is passed over.
            const bool settled = qev_gtk_test::iterate_until([&] {
                GtkWidget* bar = qev_gtk::installed_menu_bar();
                if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || bar == nullptr ||
                    gtk_widget_get_height(bar) <= 0)
                    return false;
                seen.menu_bar_height = gtk_widget_get_height(bar);
                seen.content_height = gtk_widget_get_height(content);
                return seen.reported_height == seen.content_height;
            });
            EXPECT_TRUE(settled) << "reported " << seen.reported_height << ", content "
                                 << seen.content_height;
            // Removed before quitting, so that sizes reported while the window closes cannot
            // overwrite the result.
            qev_core::tree::set_event_observer(std::nullopt);
            g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "quit",
                                           nullptr);
        });
    };
    qev_core::LaunchSettings settings;
    settings.window_width = 480;
    settings.window_height = 400;
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings), [&](qev_core::NodeId root) {
        using namespace qev_pieces;
        // Not the bar of the test before, which a launch in the same process keeps.
        set_menu_bar({MenuItem::menu("Station", {MenuItem("Open")})});
        Label("Now playing").build(root);
    });
    // Shows that the bar did take some height. With a bar of height 0 the comparison below would
    // prove nothing.
    EXPECT_GT(seen.menu_bar_height, 0);
    EXPECT_EQ(seen.reported_height, seen.content_height);
}

}  // namespace
