// The framework's own start-up cost: a launch whose main window holds one
// label, for the cold-start harness. Started with QEV_EXIT_AFTER_FIRST_FRAME
// set, it writes "first frame" once the window is painted and quits.
#include <unistd.h>

#include <string>

#include "qev_gtk/framework_launch.hpp"
#include "qev_pieces/leaves.hpp"

int main() {
    qev_gtk::ToolkitOptions options;
    // Runs started back to back must not hand their activation to each other.
    options.application_id = "dev.quorvane.qev.FirstFrame" + std::to_string(::getpid());
    qev_core::LaunchSettings settings;
    settings.title = "First frame";
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings),
                    [](qev_core::NodeId root) { qev_pieces::Label("First frame").build(root); });
    return 0;
}
