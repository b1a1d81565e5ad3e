// Stand-ins for the menu bar's place in a window: this machine's libadwaita
// has no toolbar view, so the bar goes into the toolbar-view stand-in of
// compat/toolbar_view.hpp.
#pragma once

#include <gtk/gtk.h>

namespace qev_gtk::compat {

// The first toolbar-view stand-in among `from` and its ancestors, or null.
GtkWidget* find_toolbar_view(GtkWidget* from);
// Removes a top bar added with `toolbar_view_add_top_bar`; nothing when
// `bar` is not a child of `view`.
void toolbar_view_remove_top_bar(GtkWidget* view, GtkWidget* bar);

}  // namespace qev_gtk::compat
