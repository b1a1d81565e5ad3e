// lirra: the application's process entry.
#include "lib/app_entry.hpp"
#include "qev_gtk/framework_launch.hpp"

namespace qevapp {

// Runs the framework's launch with the application's settings; the builder
// runs once, at the first activation, under the main window's owner.
void app_main() {
    qev_gtk::launch(launch_settings(), [](qev_core::NodeId root) { build_app()(root); });
    release_app();
}

}  // namespace qevapp

int main() {
    qevapp::app_main();
    return 0;
}
