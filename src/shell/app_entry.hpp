// The application's side of start-up: the launch settings it hands the
// framework and the builder the framework runs once at activation. The
// builder logs the start, applies the stored language and theme, installs
// the navigation store, registers the Settings and New Window windows,
// installs the File, Edit and Playback menus, keeps the volume, spawns the
// catalog start task and builds the main window's root. Main thread only.
#pragma once

#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_core/launch/launch.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_pieces/toolbar_items.hpp"

namespace qevapp {

// Window 1100 × 700, fallback locale "en" with the application's catalog,
// and the title from `app_title`.
qev_core::LaunchSettings launch_settings();

// The File, Edit and Playback menus, titled in the current locale.
std::vector<qev_pieces::MenuItem> app_menus();

// Builds a window's content under the root it is given.
using WindowBuilder = qev::SharedFn<void(qev_core::NodeId root)>;

// Runs the start-up steps once and answers the main window's builder.
WindowBuilder build_app();

}  // namespace qevapp
