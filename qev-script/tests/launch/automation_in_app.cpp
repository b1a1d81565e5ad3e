// Automation in a launched program: the launch starts it from the settings'
// hook, a driver on 127.0.0.1 gets its step run on the GTK main loop, and a
// click in the window lands in the recording file.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "lib/server.hpp"
#include "qev_core/launch/launch.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_script/start.hpp"
#include "qev_script_test/loopback_client.hpp"
#include "qev_test/file_bytes.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Iterates the default main context until `done` or the deadline.
bool iterate_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        // The iteration does not block, so the deadline is checked even when no event arrives. The
        // 1 ms sleep, taken when nothing was dispatched, keeps an idle loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Asked once more, so a condition met by the last turn before the deadline still counts.
    return done();
}

// The first button under `widget`, outside the header bar.
GtkWidget* find_button(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget)) return widget;
    // Skips the whole header bar, whose window controls are buttons too and could be found ahead
    // of the launched content.
    if (ADW_IS_HEADER_BAR(widget)) return nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = find_button(child)) return found;
    }
    return nullptr;
}

TEST(AutomationInApp, TheLaunchStartsTheServerAndTheRecorder) {
    // GTK reads these while it starts, so they are set ahead of the launch. FALSE keeps a value
    // already exported, while GDK_DEBUG below is replaced.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    g_setenv("GDK_BACKEND", "x11", FALSE);
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    g_setenv("GDK_DEBUG", "gl-disable", TRUE);
    const fs::path dir = fs::temp_directory_path() / ("qev-script-app-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path flow = dir / "flow.yaml";
    uint16_t port = 0;
    {
        // Port 0 lets the system pick a free port. The probe ends with this block, before the
        // launch is given the same number through QEVSCRIPT_PORT.
        auto probe = qev_script::server::bind_loopback(0);
        ASSERT_TRUE(probe);
        port = probe->port();
    }
    qev_test::ScopedEnv record("QEV_RECORD", flow.c_str());
    qev_test::ScopedEnv log("QEV_LOG_ACTIONS", nullptr);
    qev_test::ScopedEnv port_env("QEVSCRIPT_PORT", std::to_string(port).c_str());
    qev_test::ScopedEnv token("QEVSCRIPT_TOKEN", "tok");

    std::atomic<bool> driven{false};
    std::vector<std::string> replies;
    bool token_left_environment = false;
    std::string printed;
    GtkWindow* main_window = nullptr;

    qev_gtk::ToolkitOptions options;
    // The process id keeps the id unique: with a shared one, GApplication would hand the
    // activation to an instance already running and no window would open here.
    options.application_id = "dev.quorvane.qev.test.script" + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow* window) {
        // Copied to a local of the test because the posted task outlives the hook's parameter.
        main_window = window;
        qev_gtk::post_main([&] {
            token_left_environment = g_getenv("QEVSCRIPT_TOKEN") == nullptr;
            // The driver needs its own thread: the main thread has to keep turning the loop, or
            // the step it sends would not be run.
            std::thread driver([&] {
                std::unique_ptr<script_test::LoopbackClient> client;
                script_test::turn_until(
                    [&] {
                        // The server may not accept yet, so a new client is made for each attempt,
                        // 20 ms apart, for up to 10 seconds.
                        client = std::make_unique<script_test::LoopbackClient>(port, [] {});
                        return client->connected();
                    },
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
                    std::chrono::seconds(10));
                if (client->connected() &&
                    client->send(R"({"token":"tok","step":{"op":"wait_idle"}})"
                                 "\n")) {
                    replies = client->lines(1);
                }
                // Set after a failed connection or send as well, so the main thread stops waiting
                // at once and the empty replies show the failure.
                driven = true;
            });
            iterate_until([&] { return driven.load(); }, std::chrono::seconds(30));
            // After the join, replies can be read without a lock.
            driver.join();
            qev_test::StderrCapture err;
            if (GtkWidget* button = find_button(GTK_WIDGET(main_window))) {
                // Emission is synchronous, so the recorder's line is already on stderr when the
                // capture is taken.
                g_signal_emit_by_name(button, "clicked");
            }
            printed = err.take();
            // Ends the main loop so that launch returns and the expectations below run.
            g_application_quit(g_application_get_default());
        });
    };
    qev_core::LaunchSettings settings;
    settings.window_width = 320;
    settings.window_height = 240;
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    settings.start_automation = qev_script::start;
    qev_gtk::launch(std::move(settings), [](qev_core::NodeId root) {
        qev_pieces::Button("Play").id("tb-play").build(root);
    });

    EXPECT_TRUE(token_left_environment);
    EXPECT_EQ(replies, std::vector<std::string>{
                           "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false}\n"});
    EXPECT_EQ(printed, "qev record ▸ tap tb-play  \"Play\"\n");
    EXPECT_EQ(qev_test::file_bytes(flow),
              "flow:\n- tap:\n    id: tb-play # \"Play\"\n    modifiers: []\n    repeat: 1\n");
    fs::remove_all(dir);
}

}  // namespace
