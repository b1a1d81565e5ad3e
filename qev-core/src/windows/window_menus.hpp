// Where the window registry meets the menu and toolbar services: the New
// Window and Preferences actions, the menu rebuild after a registration, and
// a closed window's toolbar entries.
#pragma once

#include <cstdint>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"

namespace qev_core::windows::detail {

// Registers a menu action running `handler`; answers its id (0 while no
// menu service is present, so the next registration tries again).
uint64_t register_window_menu_action(qev::SharedFn<void()> handler);
// Rebuilds the installed menus so the standard entries pick the ids up.
void rebuild_window_menus();
// Drops the window's toolbar entries, its installed toolbar and the
// handlers of its items.
void forget_window_toolbar(NodeId root);

}  // namespace qev_core::windows::detail
