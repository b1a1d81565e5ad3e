// QevCell: the backend's own widget that hosts a subtree of nodes inside a
// container that GTK sizes.
//
// A filling cell (window content, navigation pages, split panes) allocates
// every child at its own origin and size (or the child's minimum, when
// larger). A positioned cell (list and tree rows) places each child at the
// frame last recorded for it by `move_child`, asks for no width and for the
// height that reaches the bottom of its lowest child, and tells its width
// callback about every new positive width.
//
// Re-entry: the cell releases every borrow of its state before it calls out
// (width callback, allocate hook, child allocation) and allocates from a copy
// of its frames, so callbacks may place children into the same cell while it
// is being allocated. Placements made inside the width callback queue no new
// resize of the cell.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/geometry.hpp"

namespace qev_gtk {

using CellWidthCallback = qev::SharedFn<void(GtkWidget* cell, int32_t width)>;
using CellAllocateHook = qev::SharedFn<void(int32_t width, int32_t height)>;
// What a filling cell answers as its minimum width. Without one it asks for
// none, so that the window may shrink below what its content can take.
using CellMinimumWidth = qev::SharedFn<int32_t(GtkWidget* cell)>;

// The registered type (registered on first use).
GType qev_cell_get_type();
bool is_cell(GtkWidget* widget) noexcept;

// A new positioned cell (floating reference).
GtkWidget* positioned_cell();
// A new filling cell with overflow hidden (floating reference).
GtkWidget* filling_cell();

bool cell_fills(GtkWidget* cell);
void cell_set_width_callback(GtkWidget* cell, CellWidthCallback callback);
void cell_set_allocate_hook(GtkWidget* cell, CellAllocateHook hook);
void cell_set_minimum_width(GtkWidget* cell, CellMinimumWidth minimum);
// What the filling cell's minimum width answers, apart from any size request
// (a placed widget's request is its last frame); 0 without one.
int32_t cell_minimum_width(GtkWidget* cell);
// Forgets the child's frame and unparents it when this cell is its parent.
void cell_remove_child(GtkWidget* cell, GtkWidget* child);
// Records the frame the child is placed at; queues a resize of the cell
// unless the cell is inside its width callback.
void cell_record_frame(GtkWidget* cell, GtkWidget* child, qev_core::Rect frame);
std::optional<qev_core::Rect> cell_frame_of(GtkWidget* cell, GtkWidget* child);

}  // namespace qev_gtk
