// Puts the menu and toolbar fields of this thread's core state back to their
// initial values (no menus, no handlers, ids counting from 1), as a fresh
// thread has them.
#pragma once

#include "qev_core/tree/core_state.hpp"

namespace qev_test {

inline void reset_menus_and_toolbars() {
    qev_core::CoreState& s = qev_core::core_state();
    s.menus.borrow_mut()->clear();
    s.menu_action_ids.borrow_mut()->clear();
    s.actions.borrow_mut()->clear();
    s.next_action_id = 1;
    s.edit_command_ids = {};
    s.history_command_ids = {};
    s.preferences_action = 0;
    s.new_window_action = 0;
    s.toolbar_scopes.borrow_mut()->clear();
    s.toolbar_entries.borrow_mut()->clear();
    s.next_toolbar_entry = 1;
    s.toolbar_actions.borrow_mut()->clear();
    s.toolbar_installed.borrow_mut()->clear();
    *s.edit_command_hook.borrow_mut() = std::nullopt;
    *s.history_command_hook.borrow_mut() = std::nullopt;
}

}  // namespace qev_test
