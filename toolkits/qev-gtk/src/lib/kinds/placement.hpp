// Absolute placement: the core lays out, GTK only shows.
//
// Each node that owns a widget gets a frame relative to the widget of its
// nearest native ancestor. Children of a GtkFixed sit at their position with
// a size request; children of a QevCell get their frame recorded in the
// cell. A child may carry a transform (translation, scale and rotation about
// an anchor) laid over its position.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "qev_core/layout/geometry.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_gtk/backend_record.hpp"
#include "qev_spec/piece_kind.hpp"

namespace qev_gtk {

void attach_child(GtkWidget* parent, GtkWidget* child, uint64_t index);
void detach_child(GtkWidget* parent, GtkWidget* child);
void move_child(GtkWidget* widget, qev_core::Rect frame);
// Forgets the widget in every backend table, destroys a further window whose
// root it is (when `record` is given) and takes it out of its parent.
void release_widget(BackendRecord* record, GtkWidget* widget);

// The widget that actually holds a node's children.
GtkWidget* content_container(GtkWidget* widget);
void set_content_size(GtkWidget* widget, double width, double height);
std::optional<double> native_baseline(std::optional<qev_spec::PieceKind> kind, GtkWidget* widget,
                                      double width);

}  // namespace qev_gtk
