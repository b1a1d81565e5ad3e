// Stand-ins for widgets and calls newer than GTK 4.8 / libadwaita 1.2.
// Every stand-in lives in this directory, one header per widget family, so
// that moving to a newer toolkit touches this directory only.
//
// This machine's libadwaita has no toolbar view, so a window's content is a
// vertical box: the top bars (the header bar, later the menu bar) in order,
// then the filling content.
#pragma once

#include <gtk/gtk.h>

namespace qev_gtk::compat {

// A new, empty toolbar-view stand-in (floating reference).
GtkWidget* toolbar_view_new();
// Appends a top bar after the ones added before, above the content.
void toolbar_view_add_top_bar(GtkWidget* view, GtkWidget* bar);
// Sets the content below the top bars; it expands to fill the rest.
void toolbar_view_set_content(GtkWidget* view, GtkWidget* content);
GtkWidget* toolbar_view_get_content(GtkWidget* view);

}  // namespace qev_gtk::compat
