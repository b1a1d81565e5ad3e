// Navigation-menu rows and selection kept in step with the core: the record
// a menu's builder registers, the rebuild of its rows, and selection changes
// made without reporting them back as node events.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "lib/base/signals.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_gtk {

// The last selected row index, shared with the menu's row-selected handler
// so that each selection is reported once.
using NavMenuSelection = std::shared_ptr<std::optional<int64_t>>;

// Records the menu's list box, suppress flag and selection cell under its
// outer widget (the scrolled window around the list box).
void register_nav_menu(GtkWidget* outer, GtkWidget* list_box, SuppressFlag suppress,
                       NavMenuSelection selection);

// Rebuilds the menu's rows from the sections, then selects as
// `select_nav_menu_row` does. Nothing for a widget without a record.
void update_nav_menu(GtkWidget* outer, const qev_spec::NavMenuProps& sections,
                     std::optional<int64_t> selected);

// Selects the row at the index (no row when there is none at it) or, with
// no index, unselects all; stores the index in the selection cell.
void select_nav_menu_row(GtkWidget* outer, std::optional<int64_t> selected);

// What a menu with these columns offers its ancestors: the titles and the
// leading image names, one per title.
PendingNavMenu pending_nav_menu(const qev_spec::NavMenuProps& columns, uint64_t node);

// Stores the rebuilt rows' titles and leading image names as the menu's
// sections and hands them to the nearest view switcher above the menu.
void hand_over_nav_menu_sections(GtkWidget* outer, const qev_spec::NavMenuProps& columns);

// A rows update rebuilds the menu and hands over its sections; a select
// update moves the selection.
void apply_nav_menu_update(GtkWidget* outer, const qev_spec::NavMenuUpdate& update);

// The number of rows the menu was last built with; 0 without a record.
std::size_t nav_menu_row_count(GtkWidget* outer);

}  // namespace qev_gtk
