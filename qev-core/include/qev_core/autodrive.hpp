// Autodrive: runs a short command list against the running user interface,
// posting the same node events that real input posts, so that handlers
// cannot tell the two apart. The toolkit hands `QEV_AUTODRIVE` over once,
// shortly after the main window is shown.
//
// Commands are separated by ";" (empty ones skipped) and split at ":" into at
// most three fields, the third holding the rest; nothing is trimmed:
//
//   shot:PATH             PNG snapshot of the main window written to PATH
//   ID:tap                tap at the centre of the node's frame
//   ID:drag:DX:DY         drag from the centre by (DX, DY): begin, update, end
//   ID:text:TEXT          set a text field's or text area's text, report it
//   ID:press              click
//   ID:value:NUMBER       slider value (0.0 when it does not parse)
//   ID:toggle:WORD        toggled, on exactly for "true"
//   ID:select:INTEGER     selected index (-1 when it does not parse)
//
// An id with no live node is warned about at "qev_core" and skipped; a
// failed snapshot is warned about; unparsable numbers never stop a command.
// Main thread only; each event is dispatched before the next command runs.
#pragma once

#include <string>
#include <string_view>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"

namespace qev_core {

void autodrive(std::string_view commands);

}  // namespace qev_core

namespace qev_core::piece_ops {

// Runs the operation that the node's piece kind registered under the name
// with the argument and hands its result to the completion; false (the
// completion dropped uncalled) when the node is gone or nothing is
// registered.
bool invoke_on_node(NodeId node, std::string_view name, std::string argument,
                    qev::SharedFn<void(qev::AnyValue result)> completion);

}  // namespace qev_core::piece_ops
