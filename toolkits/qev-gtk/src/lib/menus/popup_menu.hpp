// Menu entries as GIO menu models and actions, and the transient popover
// menu opened at a point of a widget (row menus of outlines).
//
// Every item with a core action id becomes the action "a{id}" of the menu's
// own action group, inserted under the prefix "qevmenu" on the widget that
// shows the menu; activating it posts the menu-action event with that id to
// the first root. Role items without an action id use GTK's own actions.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "qev_core/menu/menu_entry.hpp"

namespace qev_gtk {

inline constexpr const char* kMenuActionPrefix = "qevmenu";

// Builds the model of `entries` and adds one action per item with an action
// id to `group` (submenus share it). Items sit in unlabelled sections; a
// separator closes the current section, and no section is empty. Returns a
// new reference.
GMenu* app_menu(const std::vector<qev_core::menu::MenuEntry>& entries, GSimpleActionGroup* group);

// The accelerator in GTK's syntax: "<Primary>", "<Shift>", "<Alt>",
// "<Control>" (in that order, as flagged) and the key.
std::string accelerator_string(const qev_core::menu::Accelerator& accelerator);

// A new action group and model for `entries`, the group inserted under
// "qevmenu" on `widget` (replacing an earlier one), and a popover menu of
// the model without arrow parented to `widget`; returns the popover
// (borrowed: the widget's child).
GtkWidget* attach_menu_popover(GtkWidget* widget,
                               const std::vector<qev_core::menu::MenuEntry>& entries);

// Points `popover` at the 1x1 rectangle at (x, y) of its parent (saturated
// to 32 bits, not-a-number as 0) and pops it up.
void popup_at(GtkPopover* popover, double x, double y);

// Shows a popover menu of `entries` pointing at (x, y) of `widget`, with the
// menu's action group inserted on the widget. The popover is detached from
// the widget at idle after it closes.
void popup_menu(GtkWidget* widget, const std::vector<qev_core::menu::MenuEntry>& entries, double x,
                double y);

}  // namespace qev_gtk
