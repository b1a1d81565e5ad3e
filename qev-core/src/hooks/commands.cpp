// Edit and history command entry points.
#include "qev_core/hooks/commands.hpp"

#include <optional>
#include <variant>

#include "qev_core/tree/core_state.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_core {
namespace {

using CommandHook = qev::SharedFn<void(uint8_t)>;

// Returns a copy so the borrow ends before the hook is called. A hook that replaces itself while
// running then does not meet a cell that is still borrowed.
std::optional<CommandHook> copy_hook(qev::BorrowCell<std::optional<CommandHook>>& cell) {
    auto hook = cell.borrow();
    return *hook;
}

}  // namespace

// Without a hook the command is dropped silently. Only the low byte of `kind` reaches the hook, so
// 0x102 arrives as 2.
void invoke_edit_command(uint32_t kind) {
    const std::optional<CommandHook> hook = copy_hook(core_state().edit_command_hook);
    if (!hook || !*hook) return;
    const auto command = static_cast<uint8_t>(kind & 0xFFu);
    qev_reactive::batch([&] { (*hook)(command); });
}

// True says that a hook was called, not that it undid or redid something; the hook itself reports
// nothing back.
bool invoke_history_command(HistoryCommand command) {
    const std::optional<CommandHook> hook = copy_hook(core_state().history_command_hook);
    if (!hook || !*hook) return false;
    qev_reactive::batch([&] { (*hook)(static_cast<uint8_t>(command)); });
    return true;
}

namespace hooks_core {

// The handler keeps its own copy of `navigate`, which may be empty: route requests are then
// ignored. Events of other kinds fall through without effect.
tree::NodeHandler root_request_handler(qev::SharedFn<void(const std::string&)> navigate) {
    return [navigate](const tree::NodeEvent& event) {
        if (const auto* history = std::get_if<tree::events::HistoryCommand>(&event)) {
            // Zero means undo and each other value means redo.
            invoke_history_command(history->command != 0 ? HistoryCommand::Redo
                                                         : HistoryCommand::Undo);
        } else if (const auto* edit = std::get_if<tree::events::EditCommand>(&event)) {
            invoke_edit_command(edit->command);
        } else if (const auto* route = std::get_if<tree::events::OpenRoute>(&event)) {
            if (navigate) navigate(route->route);
        }
    };
}

}  // namespace hooks_core
}  // namespace qev_core
