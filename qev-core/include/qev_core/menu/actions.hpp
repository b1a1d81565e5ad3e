// Menu actions and the installed menus.
//
// Native menus, toolbar buttons and context menus hold numeric action ids,
// never closures: the per-thread action table maps an id to its handler.
//
// Invariants:
// 1. Ids come from one per-thread counter shared with the toolbar actions;
//    the first is 1 and the counter never yields 0 (0 means "no action").
// 2. Menus installed again with equal content (action ids aside) call nothing
//    native: the new items take the ids the native side holds, and the new
//    handlers move under them.
// 3. A handler leaves the table when the menus that referred to its id are
//    replaced by menus that do not, unless the id is one of the standard
//    commands (preferences, new window, undo, redo, cut, copy, paste, select
//    all), or when an id is registered again.
// 4. No table is borrowed while a handler or the native tree runs.
//
// The installed menus reach the native side composed with the standard
// menus (menu_bar.hpp) for the installed style.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_core/hooks/commands.hpp"
#include "qev_core/menu/menu_entry.hpp"

namespace qev_core::menu {

using ActionHandler = qev::SharedFn<void()>;

uint64_t register_action(ActionHandler handler);
namespace detail {
// The next id of the counter menu and toolbar actions share.
uint64_t take_action_id();
}  // namespace detail
// Runs the id's handler inside a batch; an id without one logs a warning.
void dispatch_action(uint64_t id);
// The same without the warning; answers whether a handler ran (the pump's
// runner, which reports an unknown id itself).
bool run_action(uint64_t id);
// Takes the handler out from under `from` and stores it under `to`
// (replacing what is there); nothing when `from` has none.
void move_action(uint64_t from, uint64_t to);
void remove_action(uint64_t id);
bool has_action(uint64_t id);

// The id of the edit command, registered on first use: its handler hands
// the command to the edit hook.
uint64_t standard_action_id(EditCommandKind command);
// The same for undo and redo with the history hook.
uint64_t standard_toggle_action_id(HistoryCommand command);

void set_menus(std::vector<MenuEntry> menus);
// Installs a copy of the installed menus again (after the preferences or new
// window action was registered); nothing while none are installed.
void rebuild_menus();
std::vector<MenuEntry> app_menus();
// True when the installed menus refer to the id or it is a standard command.
bool is_kept_action(uint64_t id);

// Installs the pump's runners for menu and toolbar actions on this thread.
void install_pump_dispatch();

// Every non-zero action id of the entries, depth first.
std::vector<uint64_t> action_ids(const std::vector<MenuEntry>& entries);
// The entries with every action id cleared, at every depth.
std::vector<MenuEntry> without_actions(std::vector<MenuEntry> entries);
// Equal when equal after clearing every action id at every depth.
bool equal_ignoring_actions(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b);
// Walks equal lists pairwise: where the ids differ, the handler under the new
// id moves to the installed one (both non-zero) and the new item takes the
// installed id; `carried` hears each id that moved with the id it became.
void carry_action_ids(std::vector<MenuEntry>& fresh, const std::vector<MenuEntry>& installed,
                      const std::function<void(uint64_t fresh, uint64_t installed)>& carried = {});

}  // namespace qev_core::menu
