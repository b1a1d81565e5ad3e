// QevLabel: the GtkLabel that label nodes are built as.
//
// A label that the core's layout has placed (its frame is its size request)
// measures as that frame: GTK's own measure of a label shapes its text once
// for each width it tries, and a list row's labels are measured again each
// time a row shows another record, though only the frame counts once the
// label is placed. A label not yet placed measures as GTK measures it.
// Placed labels report no baseline through GTK; `placed_label_baseline`
// gives the one GTK's label would.
//
// A one-line label that ends in an ellipsis when its text is too long is cut
// only while its frame is narrower than its text: GTK lays an ellipsizing
// label's text out again at every new width it is given, so a label drawn
// whole keeps the one layout its measure shaped, and its text is shaped once
// a change, not twice.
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

// Makes the label one that is cut with an ellipsis at its end only while its
// frame is narrower than its text (it starts cut). A label whose text does
// not start at its left edge (centred, right-aligned, right to left) stays
// cut.
void placed_label_cut_to_fit(GtkWidget* label);
// How the label ends a text too long for it: END for a label cut to fit,
// whether it is cut now or not; else GTK's ellipsize mode.
PangoEllipsizeMode placed_label_ellipsize(GtkWidget* label);
// Whether the label is drawn whole, with its text laid out without a width:
// a label cut to fit whose frame holds its text.
bool placed_label_whole(GtkWidget* label);
// The label's text is `natural` wide, on a line that reads right to left or
// not: a label drawn whole is cut if its frame no longer holds it, or if it
// no longer starts at its left edge.
void placed_label_note_natural(GtkWidget* label, int natural, bool right_to_left);
// The label is given a frame `width` wide: a label cut to fit is drawn whole
// when its text fits, else cut.
void placed_label_fit(GtkWidget* label, int width);

}  // namespace qev_gtk
