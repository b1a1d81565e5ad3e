// The menu action ids of the two window commands, Preferences and New Window,
// as the window service caches them when it registers their handlers
// (0 while not registered). Menus and toolbars read them for the standard
// entries.
#pragma once

#include <cstdint>

namespace qev_core::windows {

uint64_t preferences_action();
uint64_t new_window_action();

}  // namespace qev_core::windows
