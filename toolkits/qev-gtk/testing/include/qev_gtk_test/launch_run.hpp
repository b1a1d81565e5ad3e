// One launch of the framework for a test: a small main window under an
// application id of the test's own, driven from the main loop once the
// window is open, and quit afterwards.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "qev_core/launch/launch.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"

namespace qev_gtk_test {

// Runs the launch with the root builder; once the main window is open it
// calls `started`, iterates the main loop until `done` answers true or the
// deadline passes, and quits. Returns when the application has ended.
inline void launch_until(const std::string& name, qev_gtk::RootBuilder build,
                         std::function<bool()> done,
                         std::chrono::milliseconds deadline = std::chrono::milliseconds(15000),
                         std::function<void()> started = {}) {
    qev_gtk::ToolkitOptions options;
    options.application_id = "dev.quorvane.qev.test." + name + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow*) {
        qev_gtk::post_main([&] {
            if (started) started();
            iterate_until(done, deadline);
            g_application_quit(g_application_get_default());
        });
    };
    qev_core::LaunchSettings settings;
    settings.window_width = 320;
    settings.window_height = 240;
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings), std::move(build));
}

}  // namespace qev_gtk_test
