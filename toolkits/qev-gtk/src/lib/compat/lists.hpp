// Stand-in for the list views' tab behaviour of newer GTK versions (Tab
// leaves the list): on GTK 4.8 every row of a list view or list box takes
// the focus in turn, so Tab walks the whole list one row at a time.
#pragma once

#include <gtk/gtk.h>

namespace qev_gtk::compat {

// Makes Tab and Shift+Tab, pressed anywhere in `list` (a list view, a list
// box, or the scroller around one), move the focus to the next or previous
// control outside it; the arrow keys still move within it, and no selection
// changes. Where there is no control outside in that direction, the focus
// stays where it is.
void list_tab_leaves(GtkWidget* list);

}  // namespace qev_gtk::compat
