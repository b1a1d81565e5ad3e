// Sizes handed to GTK, and the transforms of children placed in a GtkFixed:
// translation, scale and rotation about an anchor, laid over the child's
// recorded position.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "qev_core/tree/native_types.hpp"

namespace qev_gtk {

// Sizes handed to GTK: rounded half away from zero, saturated to 32 bits,
// NaN as 0.
int32_t gtk_size(double value) noexcept;

// True for the transform that changes nothing (NaN members count as a
// transform).
bool is_identity(const qev_core::tree::ChildTransform& transform) noexcept;

void apply_child_transform(GtkWidget* fixed, GtkWidget* child,
                           const qev_core::tree::ChildTransform& transform, double width,
                           double height);

// The transform GTK is given for a child at `position` (for tests and the
// move animation).
GskTransform* compose_child_transform(graphene_point_t position,
                                      const qev_core::tree::ChildTransform& transform, double width,
                                      double height);

}  // namespace qev_gtk
