// QevLabel: the GtkLabel that label nodes are built as.
//
// A label that the core's layout has placed (its frame is its size request)
// measures as that frame: GTK's own measure of a label shapes its text once
// for each width it tries, and a list row's labels are measured again each
// time a row shows another record, though only the frame counts once the
// label is placed. A label not yet placed measures as GTK measures it.
// Placed labels report no baseline through GTK; `placed_label_baseline`
// gives the one GTK's label would.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace qev_gtk {

// A new label (floating reference).
GtkWidget* placed_label_new();
bool is_placed_label(GtkWidget* widget) noexcept;
// The baseline of the label at `for_size` wide (-1: its natural width), from
// the top of its margin box, as GTK's label measures it; none where it has
// none.
std::optional<int> placed_label_baseline(GtkWidget* label, int for_size);

}  // namespace qev_gtk
