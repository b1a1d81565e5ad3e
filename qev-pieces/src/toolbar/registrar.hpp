// The toolbar decorator's registration through the toolbar service: the
// items a decorator carries (a fixed list or a closure) registered for the
// current toolbar scope.
#pragma once

#include "qev_pieces/decorators.hpp"

namespace qev_pieces::detail {

ToolbarRegistrar toolbar_service_registrar();

}  // namespace qev_pieces::detail
