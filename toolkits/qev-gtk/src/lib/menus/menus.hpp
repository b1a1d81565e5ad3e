// The window's menu bar and its accelerators, context menus kept per widget,
// and the rows of a navigation menu with their per-row menus.
//
// Invariants:
// 1. A widget has at most one context popover; a later `context_menu`
//    replaces it, and the press controllers (added once per widget) always
//    open the current one.
// 2. A navigation-menu list box's row popovers are listed in row order and
//    live until its rows are rebuilt (`clear_row_menus`).
// 3. A popover parented here is unparented before its parent goes away.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/rgba.hpp"
#include "qev_core/menu/menu_entry.hpp"
#include "qev_gtk/backend_record.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_gtk {

// Installs `entries` (the bar's entries, already composed with the standard
// menus) as the main window's menu bar: one fresh action group under
// "qevmenu" on the main window and every further window (kept in
// `record.menu_actions` for windows set up later), the accelerators of items
// with an action, the application action "preferences" for the first
// Preferences item with an action, and a menu bar at the top of the window's
// toolbar view, replacing the one installed before. Nothing without a main
// root inside a window that has an application.
void install_menu_bar(BackendRecord& record, const std::vector<qev_core::menu::MenuEntry>& entries);
// The same with the entries as the core passes them (a vector of entries;
// any other value installs an empty bar).
void install_menu_bar(BackendRecord& record, const qev::AnyValue& entries);

// The menu bar installed last, or null.
GtkWidget* installed_menu_bar();

// Sets the accelerators of `detailed_action` in `application`.
void set_accels(GtkApplication* application, const std::string& detailed_action,
                const std::vector<std::string>& accelerators);

// Attaches `entries` as the widget's context menu, opened by a secondary
// press or a long press at the press point; an empty list removes it.
void context_menu(GtkWidget* widget, const std::vector<qev_core::menu::MenuEntry>& entries);
// The same with the entries as the core passes them.
void context_menu(GtkWidget* widget, const qev::AnyValue& entries);

// The widget's current context popover (borrowed), or null.
GtkPopover* context_popover(GtkWidget* widget);

// Appends one row per title of the menu's columns to `list_box` (after
// dropping its earlier row menus; removing the earlier rows is the caller's),
// with its images, badge, secondary line and menu, then replaces the list
// box's section titles and invalidates its headers. Row menus held in any
// other type than a list of entry lists give no menus.
void nav_menu_row(GtkListBox* list_box, const qev_spec::NavMenuProps& columns);

// Unparents and releases the list box's row popovers.
void clear_row_menus(GtkListBox* list_box);

// The row popovers of `list_box` in row order (borrowed).
std::vector<GtkPopover*> nav_row_popovers(GtkListBox* list_box);

// The section title of row `index` of `list_box`: none when the list box
// has no titles, the index is outside them or the row has none.
std::optional<std::string> nav_menu_section_title(GtkListBox* list_box, std::size_t index);

// The header function of a navigation menu's list box
// (`gtk_list_box_set_header_func`): row i gets a dim heading label with its
// section title, or no header when it has none; an existing label header is
// reused.
void nav_menu_header(GtkListBoxRow* row, GtkListBoxRow* before, gpointer data) noexcept;

// Detaches and drops the context popovers and row popovers kept for `widget`
// and its descendants; called when the backend releases the widget.
void forget_menus_widget(GtkWidget* widget);

}  // namespace qev_gtk
