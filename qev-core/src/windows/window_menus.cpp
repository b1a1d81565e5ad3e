// The window registry's menu and toolbar seam. The menu service (action ids,
// the menu model and its standard Preferences and New Window entries) and
// the toolbar's per-window records are not part of the core yet: until they
// are, registrations get no action id and closing a window has no toolbar
// state to drop.
#include "windows/window_menus.hpp"

namespace qev_core::windows::detail {

uint64_t register_window_menu_action(qev::SharedFn<void()>) {
    return 0;
}

void rebuild_window_menus() {}

void forget_window_toolbar(NodeId) {}

}  // namespace qev_core::windows::detail
