// The edit commands (cut, copy, paste, select all) of the Edit menu and its
// accelerators, forwarded to the text widget that has the keyboard focus.
//
// The standard Edit actions own Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+A, so the
// keys reach the core's edit command hook before the focused field sees
// them; the toolkit installs that hook for the run and hands each command to
// the focused widget's own clipboard and selection actions.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace qev_gtk {

// Runs the edit command (0 Cut, 1 Copy, 2 Paste, 3 Select All) on the focus
// widget of the active window (else of the first window that has a focus
// widget): a text field, a text view or a selectable label. Answers whether
// a widget took it; nothing happens for another command, without a focused
// widget, or when the focused widget has no such action.
bool forward_edit_command(uint8_t command);

// Installs `forward_edit_command` as the core's edit command hook, replacing
// any other; the removal takes it out again (only if it is still the one
// installed here).
void install_edit_command_forwarding();
void remove_edit_command_forwarding();

}  // namespace qev_gtk
