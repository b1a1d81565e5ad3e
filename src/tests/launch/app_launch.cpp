// The program's start in a real window: the start line, the title, the
// menus with their accelerators, the transport toolbar without a station,
// the catalog task attaching the publisher's catalog, a station that cannot
// be reached shown as offline, a further window
// without a player of its own, and the Settings window.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "app_fixture.hpp"
#include "gtk_test_support.hpp"
#include "lib/app_entry.hpp"
#include "lib/commands.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"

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

// An http URL on a local port that nothing listens on.
std::string closed_port_url() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stream";
}

// The label of the toolbar's status item.
std::string status_text() {
    for (const auto& item : qev_core::toolbar::items())
        if (item.id == "tb-now") return item.label;
    return {};
}

class AppLaunch : public CatalogTest {};

TEST_F(AppLaunch, StartsWithItsTitleMenusToolbarAndTheCatalog) {
    qev_gtk_test::set_test_display_environment();
    EnvDirs env(dir_);
    write({station(1, "One"), station(2, "Two"), station(3, "Three")});
    const std::string base = "file://" + (dir_ / "pub").string();
    qev_test::ScopedEnv catalog_url("LIRRA_CATALOG_URL", base.c_str());
    qev_test::LogCapture capture;

    std::vector<std::string> menus;
    std::vector<std::string> toolbar;
    bool attached = false;
    bool registered = false;
    std::map<std::string, int> ids;
    std::string offline;
    std::string title;
    std::optional<std::string> stored_before, stored_after;
    qev_gtk::ToolkitOptions options;
    options.application_id = "dev.quorvane.lirra.test" + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow* window) {
        if (const char* text = gtk_window_get_title(window)) title = text;
        qev_gtk::post_main([&] {
            attached = qev_gtk_test::iterate_until(
                [] { return qevapp::App::fetch().catalog.attached.get_untracked(); },
                std::chrono::milliseconds(15000));
            menus = menu_pictures(menu::app_menus());
            for (const auto& item : qev_core::toolbar::items())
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
            // As the listener does: closing the last window ends the application.
            for (qev_core::NodeId root : qev_core::windows::open_windows())
                qev_core::windows::close_window(root);
        });
    };
    qev_core::LaunchSettings settings = qevapp::launch_settings();
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings), [](qev_core::NodeId root) { qevapp::build_app()(root); });
    qevapp::release_app();

    const std::vector<std::string> lines = capture.messages("qevapp");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Qev Lirra starting");
    EXPECT_TRUE(attached);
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
    EXPECT_EQ(offline, "Two · Offline");
    // One player, in the main window; two navigations; the Settings page.
    EXPECT_EQ(ids["player"], 1);
    EXPECT_EQ(ids["nav"], 2);
    EXPECT_EQ(ids["catalog-source"], 1);
    EXPECT_EQ(ids["settings-title"], 1);
    EXPECT_EQ(stored_before, "browse");
    EXPECT_EQ(stored_after, stored_before);
    EXPECT_EQ(toolbar, (std::vector<std::string>{"tb-now", "tb-previous off", "tb-play off",
                                                 "tb-next off", "tb-stop off", "tb-favorite off"}));
}

}  // namespace
