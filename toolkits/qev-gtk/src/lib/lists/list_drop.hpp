// Reordering list rows by dragging, the drop side: the move drop target of a
// reorderable list view. It places the dragged row by the pointer's height,
// asks the list's row model where the row would land, and after a drop moves
// the row through the model and rebuilds the list's rows.
//
// Contract
// 1. Only a row drag that started in this same list view is taken; the drag
//    itself (`dragged_row`) belongs to the rows' drag source, which sets it
//    when the drag starts and clears it when it ends.
// 2. A list without rows, or whose model takes no drops, refuses every drag:
//    "motion" answers no action and "drop" answers not handled.
// 3. A drop onto the row's own position is handled and moves nothing;
//    any other accepted drop calls the model's `move_row` once and posts one
//    row refresh.
// 4. The model is copied out of the list's record and the record released
//    before the model is called; a failure inside the model is contained and
//    answers the refusal.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "qev_spec/piece_props.hpp"

namespace qev_gtk {

// The row height a list's drop placement works with: the props' height when
// its tag is 0, else 44.
double drop_row_height(const qev_spec::ListProps& props);

// The row a pointer at height `y` over the list view points at, the view
// being scrolled by `scroll` and its rows `row_height` high:
// floor((y + scroll) / row_height), 0 for negative or NaN values, at most
// rows - 1. None when the list has no rows.
std::optional<uint64_t> proposed_drop_index(double y, double scroll, double row_height,
                                            uint64_t rows);

// Gives the list view of a reorderable list widget (the scrolled window made
// for `PieceKind::List`) its move drop target for one unsigned 64-bit value.
// Nothing for lists that are not reorderable or widgets without a list view.
void install_list_drop_target(GtkWidget* list_widget, const qev_spec::ListProps& props);

}  // namespace qev_gtk
