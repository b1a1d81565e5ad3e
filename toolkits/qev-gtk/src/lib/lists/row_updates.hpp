// The list and outline prop updates that reach the row models: reloads, the
// list's selection, and the outline's expansion, selection and reveal
// requests.
#pragma once

#include <gtk/gtk.h>

#include "qev_spec/prop_updates.hpp"

namespace qev_gtk {

// A reload (with or without a row list) posts the list's row refresh. A row
// list of selected rows becomes what the list shows selected: its first row,
// or none when it is empty, applied at idle and again after every refresh,
// without reporting it back as an event. The scroll updates are not handled
// here.
void apply_list_reload(GtkWidget* widget, const qev_spec::ListUpdate& update);

// Reload: posts the outline's refresh. Expansion and selection change the
// outline's expanded set or selected keys, then post the refresh, which
// applies them without reporting them back as events. Reveal posts an idle
// scroll to the row.
void apply_tree_update(GtkWidget* widget, const qev_spec::TreeUpdate& update);

}  // namespace qev_gtk
