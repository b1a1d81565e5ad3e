// Entry points of the edit and history command hooks, and the root requests
// that reach them.
//
// The hooks live in the core state; a call copies the installed handler out
// under a short shared borrow, releases it, and runs the handler inside a
// reactive batch, so a handler may replace the hook and its writes notify once.
#pragma once

#include <cstdint>
#include <string>

#include "qev/shared_fn.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core {

// Edit command kinds: 0 Cut, 1 Copy, 2 Paste, 3 Select All.
enum class EditCommandKind : uint8_t { Cut = 0, Copy = 1, Paste = 2, SelectAll = 3 };
enum class HistoryCommand : uint8_t { Undo = 0, Redo = 1 };

// Runs the edit hook with the low 8 bits of `kind`; nothing without a hook.
void invoke_edit_command(uint32_t kind);
// Runs the history hook; answers whether one was installed.
bool invoke_history_command(HistoryCommand command);

namespace hooks_core {

// The main window root's handler for the requests it forwards: history
// commands, edit commands and open-route requests (to `navigate`, which may be
// empty while no router is present). Other events are ignored.
tree::NodeHandler root_request_handler(qev::SharedFn<void(const std::string& route)> navigate);

}  // namespace hooks_core
}  // namespace qev_core
