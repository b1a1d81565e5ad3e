// The guarded signal handlers that turn widget input into node events.
// Each `connect_*` attaches one handler that owns its captured state and
// frees it with the closure.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>

#include "lib/base/signals.hpp"

namespace qev_gtk::handlers {

void connect_clicked(GtkWidget* button, uint64_t node);
void connect_switch_active(GtkWidget* toggle, uint64_t node);
void connect_activate_link(GtkWidget* label, uint64_t node);
// The entry's text changes are reported unless its suppress flag is set
// (while the backend writes the text itself).
void connect_text_changed(GtkWidget* editable, uint64_t node);
SuppressFlag text_suppress_flag(GtkWidget* editable);
void connect_entry_activate(GtkWidget* entry, uint64_t node);
void add_focus_controller(GtkWidget* widget, uint64_t node);
void connect_slider(GtkWidget* scale, uint64_t node);
void connect_text_area(GtkTextView* view, GtkWidget* placeholder, bool submit, uint64_t node,
                       SuppressFlag suppress);
void connect_drop_down(GtkWidget* drop_down, uint64_t node, SuppressFlag suppress);
void connect_choice_button(GtkWidget* button, uint64_t index, uint64_t node, SuppressFlag suppress);
void connect_nav_menu(GtkWidget* list_box, uint64_t node, SuppressFlag suppress,
                      std::shared_ptr<std::optional<int64_t>> last_index);
void connect_list_selection(GtkSingleSelection* selection, uint64_t node, SuppressFlag suppress);
void connect_tree_activate(GtkWidget* list_view, uint64_t node);

}  // namespace qev_gtk::handlers
