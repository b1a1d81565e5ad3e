// Property application and leaf measurement.
//
// An update is applied only after its type is checked against the update
// type of the node's kind (and the widget against the class it needs); a
// kind outside the built-in list goes to its renderer. Every write compares
// first, so an update that repeats the current value makes no GTK call.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "qev/any_value.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/widget_ref.hpp"

namespace qev_gtk {

class GtkToolkit;

inline constexpr double kSliderTolerance = 0.001;
inline constexpr double kProgressTolerance = 0.0001;

void apply_props(GtkToolkit& toolkit, const qev_spec::WidgetRef& widget, qev_spec::NodeKind kind,
                 qev::AnyRef update);

qev_core::Size measure_label(GtkToolkit& toolkit, const qev_spec::WidgetRef& widget,
                             qev_spec::NodeKind kind, qev_core::ProposedSize proposal);

}  // namespace qev_gtk
