// The program's start in a real window: the start line, the title, the
// menus with their accelerators, the transport toolbar without a station,
// the catalog task attaching the publisher's catalog, a station that cannot
// be reached shown as offline, a further window
// without a player of its own, and the Settings window; the sections' pages
// and the station pane.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

#include "app/app_fixture.hpp"
#include "context/commands.hpp"
#include "pages/page_fixture.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"
#include "shell/app_entry.hpp"

using namespace lirra_test;

namespace {

namespace menu = qev_core::menu;

// "title: label ^key, -, …" for each submenu.
std::vector<std::string> menu_pictures(const std::vector<menu::MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const menu::MenuEntry& entry : entries) {
        const auto* sub = std::get_if<menu::Submenu>(&entry.value);
        if (sub == nullptr) continue;
        std::string line = sub->title + ":";
        for (const menu::MenuEntry& child : sub->children) {
            if (std::holds_alternative<menu::Separator>(child.value)) {
                line += " -";
            } else if (const auto* item = std::get_if<menu::Item>(&child.value)) {
                line += " " + item->label;
                if (item->accelerator && item->accelerator->primary)
                    line += " ^" + item->accelerator->key;
            }
        }
        out.push_back(line);
    }
    return out;
}

// A local port that nothing listens on (the system's choice of a free one).
uint16_t free_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// An http URL on a local port that nothing listens on.
std::string closed_port_url() {
    return "http://127.0.0.1:" + std::to_string(free_local_port()) + "/stream";
}

// Launches the application as its entry does and runs `drive` on the main
// loop once the main window is open; then closes every window, which ends
// the launch, as the listener does.
void run_app(const std::function<void(GtkWindow*)>& drive) {
    qev_gtk::ToolkitOptions options;
    options.application_id = "dev.quorvane.lirra.test" + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow* window) {
        qev_gtk::post_main([&, window] {
            drive(window);
            for (qev_core::NodeId root : qev_core::windows::open_windows())
                qev_core::windows::close_window(root);
        });
    };
    qev_core::LaunchSettings settings = qevapp::launch_settings();
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings), [](qev_core::NodeId root) { qevapp::build_app()(root); });
}

bool attached() {
    return qevapp::App::fetch().catalog.attached.get_untracked();
}

// The sidebar's list of sections under the widget.
GtkListBox* sidebar_under(GtkWidget* widget) {
    return reinterpret_cast<GtkListBox*>(
        qev_gtk_test::first_descendant_where(widget, [](GtkWidget* w) {
            return GTK_IS_LIST_BOX(w) && gtk_widget_has_css_class(w, "navigation-sidebar");
        }));
}

// Picks the section's row in the window's sidebar, as a click on it does.
void pick_section(GtkWindow* window, int index) {
    GtkListBox* sidebar = sidebar_under(GTK_WIDGET(window));
    if (sidebar == nullptr) return;
    gtk_list_box_select_row(sidebar, gtk_list_box_get_row_at_index(sidebar, index));
}

// The pages showing, by the elements only they have.
std::string pages_shown() {
    std::string out;
    for (const char* id : {"catalog-title", "browse-stack", "search-field", "playing-name",
                           "library-cut", "station-none", "station-name"})
        if (exists(id)) out += std::string(out.empty() ? "" : " ") + id;
    return out;
}

// What the main window shows once the catalog is attached, then in each
// section picked in the sidebar, then with a station of the Browse list
// selected.
std::vector<std::string> walk_the_sections(GtkWindow* window) {
    const auto wait = [](const std::function<bool()>& done) {
        return qev_gtk_test::iterate_until(done, std::chrono::milliseconds(15000));
    };
    std::vector<std::string> shown;
    wait([] { return list_keys("browse-list").size() == 3; });
    shown.push_back(std::to_string(list_keys("browse-list").size()) + " " + pages_shown());
    // The list takes the height of the window's content, not that of its rows.
    const std::optional<qev_core::Rect> list = qev_core::tree::node_frame(node("browse-list"));
    shown.push_back(list && list->height > 500.0
                        ? "the list fills its column"
                        : "the list is " + std::to_string(list ? list->height : -1.0) + " high");
    for (const auto& [index, page] : std::vector<std::pair<int, const char*>>{
             {1, "search-field"}, {2, "playing-name"}, {3, "library-cut"}, {0, "browse-stack"}}) {
        pick_section(window, index);
        wait([page = page] { return exists(page); });
        shown.push_back(pages_shown());
    }
    qev_core::tree::post_event(qev_core::tree::find_by_id("browse-list").pack(),
                               qev_core::tree::events::SelectedRows{{1}});
    wait([] { return exists("station-name"); });
    shown.push_back(pages_shown());
    return shown;
}

// The label of the toolbar's status item.
std::string status_text() {
    for (const auto& item : qev_core::toolbar::items())
        if (item.id == "tb-now") return item.label;
    return {};
}

class AppLaunch : public CatalogTest {};

// The toolkit starts once per process: one launch checks the whole start.
TEST_F(AppLaunch, StartsWithItsTitleMenusToolbarSectionsAndTheCatalog) {
    qev_gtk_test::set_test_display_environment();
    EnvDirs env(dir_);
    write({station(1, "One"), station(2, "Two"), station(3, "Three")});
    const std::string base = "file://" + (dir_ / "pub").string();
    qev_test::ScopedEnv catalog_url("LIRRA_CATALOG_URL", base.c_str());
    qev_test::LogCapture capture;

    std::vector<std::string> menus;
    std::vector<std::string> toolbar;
    bool catalog_attached = false;
    bool registered = false;
    std::map<std::string, int> ids;
    std::string offline;
    std::string title;
    std::optional<std::string> stored_before, stored_after;
    std::vector<std::string> sections;
    run_app([&](GtkWindow* window) {
        if (const char* text = gtk_window_get_title(window)) title = text;
        catalog_attached = qev_gtk_test::iterate_until(attached, std::chrono::milliseconds(15000));
        sections = walk_the_sections(window);
        menus = menu_pictures(menu::app_menus());
        // The application's items (the navigation adds its sidebar toggle).
        for (const auto& item : qev_core::toolbar::items())
            if (item.id.starts_with("tb-"))
                toolbar.push_back(item.id + (item.enabled ? "" : " off"));
        registered = qev_core::windows::new_window_action() != 0 &&
                     qev_core::windows::preferences_action() != 0;
        // A station whose stream no one serves.
        const qevapp::App app = qevapp::App::fetch();
        if (auto station = qevapp::find_station(app.catalog, uuid_of(2))) {
            qevapp::play_station(app.player, *station, closed_port_url(), {});
            qev_gtk_test::iterate_until([&] { return status_text().ends_with("Offline"); },
                                        std::chrono::milliseconds(15000));
            offline = qev_l10n::strip_isolation_marks(status_text());
            app.player.stop.notify();
        }
        // A further window and the Settings window.
        stored_before = qev_part_prefs::prefs_get("qev.nav.app.section");
        qev_core::windows::open_new_window();
        qev_core::windows::open_preferences();
        qev_gtk_test::run_pending();
        for (const auto& node : qev_core::tree::nodes()) ids[node.element_id] += 1;
        stored_after = qev_part_prefs::prefs_get("qev.nav.app.section");
    });

    const std::vector<std::string> lines = capture.messages("qevapp");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Qev Lirra starting");
    EXPECT_TRUE(catalog_attached);
    EXPECT_TRUE(registered);
    ASSERT_GE(menus.size(), 3u);
    const auto has = [&](const std::string& picture) {
        return std::find(menus.begin(), menus.end(), picture) != menus.end();
    };
    EXPECT_TRUE(has(
        "Playback: Play ^p Stop ^. - Previous station ^[ Next station ^] - Add to Favorites ^d"))
        << ::testing::PrintToString(menus);
    bool file = false;
    for (const std::string& m : menus)
        file = file ||
               (m.starts_with("File:") && m.find(" - Check for Updates - ") != std::string::npos);
    EXPECT_TRUE(file) << ::testing::PrintToString(menus);
    EXPECT_EQ(title, "Qev Lirra");
    EXPECT_EQ(sections, (std::vector<std::string>{
                            "3 browse-stack station-none",
                            "the list fills its column",
                            "search-field station-none",
                            "playing-name",
                            "library-cut station-none",
                            "browse-stack station-none",
                            "browse-stack station-name",
                        }));
    EXPECT_EQ(offline, "Two · Offline");
    // The failure's whole reason is in the log; the pages show it bounded.
    const std::vector<std::string> warnings = capture.messages("qevapp");
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
        return line.starts_with("could not play: ");
    })) << ::testing::PrintToString(warnings);
    // One player, in the main window; two navigations; the Settings page.
    EXPECT_EQ(ids["player"], 1);
    EXPECT_EQ(ids["nav"], 2);
    EXPECT_EQ(ids["catalog-source"], 1);
    EXPECT_EQ(ids["settings-title"], 1);
    EXPECT_EQ(stored_before, "browse");
    EXPECT_EQ(stored_after, stored_before);
    // Browse adds its tab control after the status text.
    EXPECT_EQ(toolbar,
              (std::vector<std::string>{"tb-now", "tb-cut", "tb-previous off", "tb-play off",
                                        "tb-next off", "tb-stop off", "tb-favorite off"}));
}

}  // namespace
