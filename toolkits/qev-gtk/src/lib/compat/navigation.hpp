// Stand-in for the navigation view, which libadwaita 1.2 lacks (see
// toolbar_view.hpp for the directory's purpose).
#pragma once

#include <gtk/gtk.h>

namespace qev_gtk::compat {

// libadwaita 1.2 has no navigation view: its stand-in is a GtkStack that
// shows one page at a time with a slide transition.
GtkWidget* navigation_view_new();
bool is_navigation_view(GtkWidget* widget);

}  // namespace qev_gtk::compat
