// The framework's launch on the GTK backend: connects `qev_core::launch` to
// the toolkit run and fills the run's services with the core's own.
//
//   qev_gtk::launch(settings, [](NodeId root) { qev_pieces::build(my_app(), root); });
//
// The launch makes the backend record with the renderer registry of the
// program's link-time list (`qev_spec::RENDERERS`: a program that launches
// links one list target) and loads the resource bundle `QEV_GRESOURCE`, hands the desktop's locale
// list to localization, resolves the title and runs GTK's main loop until the application ends. The
// settings' `toolkit_options`, when it holds exactly a `ToolkitOptions`, gives the application id
// and a hook told once the main window is open.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "qev/shared_fn.hpp"
#include "qev_core/launch/launch.hpp"
#include "qev_gtk/backend_record.hpp"
#include "qev_gtk/launch.hpp"

namespace qev_gtk {

// Builds the application's root piece under the main window's root node;
// called once, under the window's owner. The backend knows no pieces: the
// application builds its own under the node it is given.
using RootBuilder = qev::SharedFn<void(NodeId root)>;

struct ToolkitOptions {
    std::string application_id = kApplicationId;
    qev::SharedFn<void(GtkWindow* window)> did_open_main_window;
};

// The run's window record: the settings' title (the launch's default when the
// application gives none), window name and size.
LaunchRecord launch_record_from(const qev_core::LaunchSettings& settings);

// The run's services from the core: lifecycle delivery, size classes, the
// first root's handler (its route requests go to the router), the window
// registry (the main window's description and record), the launch deep
// link, the task executor's spawn, the window environment's release when a
// window's root goes, the frame scheduler, autodrive, the application's font
// files and their family names, and the root builder.
LaunchServices core_launch_services(RootBuilder build_app);

// The launch's collaborators for this backend.
qev_core::LaunchCollaborators<BackendHandle> launch_collaborators(RootBuilder build_app);

// Runs the framework's launch with this backend, starting the settings'
// automation services first; returns when the application ends.
void launch(qev_core::LaunchSettings settings, RootBuilder build_app);

}  // namespace qev_gtk
