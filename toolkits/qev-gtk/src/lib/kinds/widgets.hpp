// Widget creation by piece kind: the widget tree of one node with its first
// props. Kinds outside the built-in list go to the renderer registry; a kind
// without a renderer is shown as a placeholder label.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qev/any_value.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/widget_ref.hpp"

namespace qev_gtk {

class GtkToolkit;

std::optional<qev_spec::WidgetRef> build_widget(GtkToolkit& toolkit, qev_spec::NodeKind kind,
                                                qev::AnyRef props, uint64_t node);

}  // namespace qev_gtk
