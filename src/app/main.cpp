// lirra: the application's process entry.
#include <utility>

#include "qev_gtk/framework_launch.hpp"
#include "qev_script/start.hpp"
#include "shell/app_entry.hpp"

namespace qevapp {

// Runs the framework's launch with the application's settings; the builder
// runs once, at the first activation, under the main window's owner. The
// automation services start first, as the environment asks
// (QEVSCRIPT_PORT and QEVSCRIPT_TOKEN, QEV_RECORD, QEV_LOG_ACTIONS).
void app_main() {
    qev_core::LaunchSettings settings = launch_settings();
    settings.start_automation = qev_script::start;
    qev_gtk::launch(std::move(settings), [](qev_core::NodeId root) { build_app()(root); });
}

}  // namespace qevapp

int main() {
    qevapp::app_main();
    return 0;
}
