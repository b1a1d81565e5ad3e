// The menu action table, the standard commands and the installed menus.
#include "qev_core/menu/actions.hpp"

#include <algorithm>
#include <utility>

#include "menu/handler_table.hpp"
#include "qev_core/menu/menu_bar.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/windows/window_actions.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_core::menu {
namespace {

// Keeps the table from action ids to handlers, and the menus whose items carry those ids.
// Registering stores a handler under a fresh id; a chosen item comes back as that id and its
// handler runs inside a reactive batch. set_menus joins the two: a bar that differs only in its
// ids keeps the installed ids and moves the new handlers under them, while another change drops
// handlers no longer used and sends a newly composed bar to the native side. This template walks
// the items depth-first, submenus included.
template <class Visit>
void for_each_item(std::vector<MenuEntry>& entries, Visit&& visit) {
    for (MenuEntry& entry : entries) {
        if (auto* item = std::get_if<Item>(&entry.value)) {
            visit(*item);
        } else if (auto* submenu = std::get_if<Submenu>(&entry.value)) {
            for_each_item(submenu->children, visit);
        }
    }
}

// The walk has no early exit, so the null test keeps a later match from replacing the first. The
// pointer leads into `entries` and is good only until the vector that holds the item changes.
Item* first_with_role(std::vector<MenuEntry>& entries, MenuRole role) {
    Item* found = nullptr;
    for_each_item(entries, [&](Item& item) {
        if (found == nullptr && item.role == role) found = &item;
    });
    return found;
}

// A Preferences item for the registered preferences window: the existing one
// takes the action when it has none, else one is appended to the first
// top-level submenu after a separator (at the end of the bar without one).
void add_preferences(std::vector<MenuEntry>& menus, uint64_t action) {
    // The item appended by an earlier call is found here, so menus that pass through set_menus
    // again do not gain a second one.
    if (Item* existing = first_with_role(menus, MenuRole::Preferences)) {
        if (existing->action == kNoAction) existing->action = action;
        return;
    }
    Item item{.accelerator = Accelerator{.key = ",", .primary = true},
              .action = action,
              .role = MenuRole::Preferences};
    for (MenuEntry& entry : menus) {
        if (auto* submenu = std::get_if<Submenu>(&entry.value)) {
            submenu->children.emplace_back(Separator{});
            submenu->children.emplace_back(std::move(item));
            return;
        }
    }
    menus.emplace_back(std::move(item));
}

// The eight standard ids, registering the six commands that are missing.
std::vector<uint64_t> standard_ids() {
    std::vector<uint64_t> ids{windows::preferences_action(), windows::new_window_action()};
    ids.push_back(standard_toggle_action_id(HistoryCommand::Undo));
    ids.push_back(standard_toggle_action_id(HistoryCommand::Redo));
    for (const EditCommandKind command : {EditCommandKind::Cut, EditCommandKind::Copy,
                                          EditCommandKind::Paste, EditCommandKind::SelectAll})
        ids.push_back(standard_action_id(command));
    return ids;
}

bool contains(const std::vector<uint64_t>& ids, uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

namespace detail {
// Returns the counter's present value and stores the next: with the counter at 7 the caller gets 7
// and 8 is kept.
uint64_t take_action_id() {
    CoreState& state = core_state();
    const uint64_t id = state.next_action_id;
    // After the all-ones id the counter starts again at 1, skipping 0.
    state.next_action_id = id + 1;
    if (state.next_action_id == 0) state.next_action_id = 1;
    return id;
}
}  // namespace detail

// An empty handler is stored as well; has_action then answers true for the id while run_action
// answers false.
uint64_t register_action(ActionHandler handler) {
    const uint64_t id = detail::take_action_id();
    detail::insert_handler(core_state().actions, id, std::move(handler));
    return id;
}

bool run_action(uint64_t id) {
    // The handler is copied out, so the table is no longer borrowed while it runs and the handler
    // may register or remove actions, its own included.
    const std::optional<ActionHandler> handler = detail::find_handler(core_state().actions, id);
    if (!handler || !*handler) return false;
    qev_reactive::batch([&] { (*handler)(); });
    return true;
}

// For callers with no other use for the answer: an id without a runnable handler is warned about.
void dispatch_action(uint64_t id) {
    if (!run_action(id)) tree::warn_unhandled_menu_action(id);
}

void move_action(uint64_t from, uint64_t to) {
    detail::move_handler(core_state().actions, from, to);
}

void remove_action(uint64_t id) {
    detail::remove_handler(core_state().actions, id);
}

bool has_action(uint64_t id) {
    return detail::find_handler(core_state().actions, id).has_value();
}

uint64_t standard_action_id(EditCommandKind command) {
    CoreState& state = core_state();
    // The reference leads into the core state, so assigning to it keeps the id. The first call for
    // a command registers its handler and later calls return the same id.
    uint64_t& cached = state.edit_command_ids[static_cast<std::size_t>(command)];
    if (cached == kNoAction) {
        cached =
            register_action([command] { invoke_edit_command(static_cast<uint32_t>(command)); });
    }
    return cached;
}

uint64_t standard_toggle_action_id(HistoryCommand command) {
    CoreState& state = core_state();
    uint64_t& cached = state.history_command_ids[static_cast<std::size_t>(command)];
    if (cached == kNoAction) {
        cached = register_action([command] { invoke_history_command(command); });
    }
    return cached;
}

// Collects ids depth-first in menu order. Items without an action add nothing, and an id shared by
// two items appears twice.
std::vector<uint64_t> action_ids(const std::vector<MenuEntry>& entries) {
    std::vector<uint64_t> ids;
    for (const MenuEntry& entry : entries) {
        if (const auto* item = std::get_if<Item>(&entry.value)) {
            if (item->action != kNoAction) ids.push_back(item->action);
        } else if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
            std::vector<uint64_t> inner = action_ids(submenu->children);
            ids.insert(ids.end(), inner.begin(), inner.end());
        }
    }
    return ids;
}

std::vector<MenuEntry> without_actions(std::vector<MenuEntry> entries) {
    for_each_item(entries, [](Item& item) { item.action = kNoAction; });
    return entries;
}

bool equal_ignoring_actions(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
    // The size test comes first because without_actions copies both trees.
    return a.size() == b.size() && without_actions(a) == without_actions(b);
}

// Pairs entries by position and goes down into submenus. With 12 on a fresh item and 7 on the
// installed one, the handler of 12 replaces that of 7, `carried` hears (12, 7) and the fresh item
// ends up with 7.
void carry_action_ids(std::vector<MenuEntry>& fresh, const std::vector<MenuEntry>& installed,
                      const std::function<void(uint64_t, uint64_t)>& carried) {
    const std::size_t count = std::min(fresh.size(), installed.size());
    for (std::size_t i = 0; i < count; ++i) {
        auto* item = std::get_if<Item>(&fresh[i].value);
        const auto* old_item = std::get_if<Item>(&installed[i].value);
        if (item != nullptr && old_item != nullptr) {
            if (item->action == old_item->action) continue;
            if (item->action != kNoAction && old_item->action != kNoAction) {
                // The move must come before the item's id is overwritten below, since that id is
                // the only key to the new handler.
                move_action(item->action, old_item->action);
                if (carried) carried(item->action, old_item->action);
            }
            item->action = old_item->action;
            continue;
        }
        auto* submenu = std::get_if<Submenu>(&fresh[i].value);
        const auto* old_submenu = std::get_if<Submenu>(&installed[i].value);
        if (submenu != nullptr && old_submenu != nullptr)
            carry_action_ids(submenu->children, old_submenu->children, carried);
    }
}

void set_menus(std::vector<MenuEntry> menus) {
    CoreState& state = core_state();
    if (const uint64_t preferences = windows::preferences_action(); preferences != kNoAction)
        add_preferences(menus, preferences);

    // A copy, so no borrow of the menus is open while they are compared and replaced.
    const std::vector<MenuEntry> installed = *state.menus.borrow();
    if (equal_ignoring_actions(menus, installed)) {
        // The native side still holds the installed ids.
        carry_action_ids(menus, installed);
        *state.menus.borrow_mut() = std::move(menus);
        return;
    }

    std::vector<uint64_t> used = action_ids(menus);
    // Standard ids stay cached in the core state. Removing their handlers would leave
    // standard_action_id returning an id that runs nothing.
    const std::vector<uint64_t> standard = standard_ids();
    // With previous ids 5, 6 and 9, new ids 6 and 11, and 9 a standard id, the loop below removes
    // only 5.
    std::vector<uint64_t> previous = std::exchange(*state.menu_action_ids.borrow_mut(), used);
    for (const uint64_t id : previous)
        if (!contains(used, id) && !contains(standard, id)) remove_action(id);
    *state.menus.borrow_mut() = menus;
    // The stored menus are the entries before composition; only the native side gets the composed
    // bar. A rebuild therefore starts from uncomposed entries and does not compose a bar twice.
    tree::install_menu_bar(
        qev::AnyValue::of(compose_menu_bar(kInstalledMenuStyle, std::move(menus))));
}

void rebuild_menus() {
    std::vector<MenuEntry> copy = *core_state().menus.borrow();
    // An empty list is left alone, so a rebuild does not install a bar where none was set.
    if (!copy.empty()) set_menus(std::move(copy));
}

std::vector<MenuEntry> app_menus() {
    return *core_state().menus.borrow();
}

bool is_kept_action(uint64_t id) {
    CoreState& state = core_state();
    // kNoAction counts as kept, so a caller that removes ids which are not kept leaves it alone.
    if (id == kNoAction || contains(*state.menu_action_ids.borrow(), id)) return true;
    if (id == state.preferences_action || id == state.new_window_action) return true;
    return std::ranges::find(state.edit_command_ids, id) != state.edit_command_ids.end() ||
           std::ranges::find(state.history_command_ids, id) != state.history_command_ids.end();
}

void install_pump_dispatch() {
    tree::PumpServices& services = tree::pump_services();
    // The pump reaches both action tables through these slots. The menu slot runs the handler
    // itself, while the toolbar slot only returns what it finds.
    services.run_menu_action = [](uint64_t id) { return run_action(id); };
    services.toolbar_action = [](uint64_t id) { return toolbar::action_handler(id); };
}

}  // namespace qev_core::menu
