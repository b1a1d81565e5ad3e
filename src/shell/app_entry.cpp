/*
 * Prepares what the framework needs to start: the launch settings, the menu bar and the builder of
 * the main window. build_app does the process-wide work once and in order, then returns a closure
 * that builds the window later. Menu actions and windows meet in the shared App, whose player and
 * sync handles the menu closures carry with them.
 */
#include "shell/app_entry.hpp"

#include <utility>

#include "context/app.hpp"
#include "context/commands.hpp"
#include "context/strings.hpp"
#include "pages/settings_page.hpp"
#include "qev/log.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_part_prefs/prefs_nav_store.hpp"
#include "qev_piece_settings/settings.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/owner.hpp"
#include "shell/window_root.hpp"

namespace qevapp {

namespace {

using qev_pieces::MenuItem;
using qev_pieces::MenuRole;

// An empty accelerator means the item gets no shortcut.
MenuItem item(std::string_view key, std::string accelerator = {}) {
    MenuItem out(qev_pieces::tr_now(key));
    if (!accelerator.empty()) out = std::move(out).accelerator(std::move(accelerator));
    return out;
}

}  // namespace

qev_core::LaunchSettings launch_settings() {
    qev_core::LaunchSettings settings;
    settings.window_width = 1100.0;
    settings.window_height = 700.0;
    settings.fallback_locale = "en";
    settings.resources = app_catalog();
    // A callback, so the title is looked up when it is asked for and not while the settings are
    // being put together.
    settings.title_callback = [] { return qev_pieces::tr_now("app_title"); };
    return settings;
}

std::vector<MenuItem> app_menus() {
    const App app = App::fetch();
    // Copied into locals because the closures below capture them by value; they run long after
    // this function has returned, when a reference to a local would dangle.
    const Player player = app.player;
    const CatalogSync sync = app.sync;
    std::vector<MenuItem> file{
        MenuItem::standard(MenuRole::NewWindow),
        MenuItem::separator(),
        // The catalog is fetched when the item is chosen, so that the menus
        // hold no query of it.
        item("catalog_check").on_select([sync] { sync.check(App::fetch().catalog); }),
        MenuItem::separator(),
        MenuItem::standard(MenuRole::Close),
    };
    std::vector<MenuItem> edit{
        MenuItem::standard(MenuRole::Cut),
        MenuItem::standard(MenuRole::Copy),
        MenuItem::standard(MenuRole::Paste),
        MenuItem::standard(MenuRole::SelectAll),
    };
    std::vector<MenuItem> playback{
        item("cmd_play", "p").on_select([player] { toggle_playback(player); }),
        item("cmd_stop", ".").on_select([stop = player.stop] { stop.notify(); }),
        MenuItem::separator(),
        item("playing_previous", "[").on_select([player] { play_adjacent(player, -1); }),
        item("playing_next", "]").on_select([player] { play_adjacent(player, 1); }),
        MenuItem::separator(),
        item("cmd_favorite", "d").on_select([player] { toggle_current_favorite(player); }),
    };
    return {
        MenuItem::menu(qev_pieces::tr_now("menu_file"), std::move(file)),
        MenuItem::menu(qev_pieces::tr_now("menu_edit"), std::move(edit)),
        MenuItem::menu(qev_pieces::tr_now("menu_playback"), std::move(playback)),
    };
}

WindowBuilder build_app() {
    QEV_INFO(app_log_target, "Qev Lirra starting");
    // Comes before the menus are built, since app_menus translates its titles on the spot and
    // would otherwise use the locale from before the stored one was applied.
    qev_piece_settings::apply_at_start("app.theme", "app.locale");
    qev_part_prefs::install_prefs_nav_store();
    qev_core::windows::register_preferences(
        [](qev_core::NodeId root) { settings_page().build(root); });
    // Further windows pass false, which leaves out the media piece, the playback failure log and
    // the stored section; a second media piece would be bound to the same player.
    qev_core::windows::register_window_handler(
        [](qev_core::NodeId root) { app_root(false, root); });
    App app = App::fetch();
    qev_pieces::set_menu_bar(app_menus());
    // The root owner is named here because no window's owner exists at this point, and the volume
    // watch should not end with one window.
    qev_reactive::with_owner(qev_reactive::root_owner(), [&] { watch_volume(app.player); });
    qev_core::present::spawn(catalog_start_task(app.sync, app.catalog));
    return [](qev_core::NodeId root) { app_root(true, root); };
}

}  // namespace qevapp
