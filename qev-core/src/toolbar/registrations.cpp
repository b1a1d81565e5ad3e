// Toolbar scopes, registrations, in-place updates and toolbar actions.
#include <utility>

#include "menu/handler_table.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"
#include "toolbar/toolbar_detail.hpp"

namespace qev_core::toolbar {
namespace {

// Changes the first item with the update's id, when the update applies to
// its kind.
void apply_update(std::vector<NativeToolbarItem>& items, const ToolbarUpdate& update) {
    for (NativeToolbarItem& item : items) {
        // Later items with the same id are not touched. The search ends at the first match even
        // when its kind does not suit the update.
        if (item.id != update.id) continue;
        std::visit(
            [&](const auto& change) {
                using Change = std::decay_t<decltype(change)>;
                if constexpr (std::is_same_v<Change, updates::SearchText>) {
                    if (auto* search = std::get_if<kinds::Search>(&item.kind))
                        search->text = change.text;
                } else if constexpr (std::is_same_v<Change, updates::SearchList>) {
                    if (auto* search = std::get_if<kinds::Search>(&item.kind))
                        search->list = change.list;
                } else if constexpr (std::is_same_v<Change, updates::ToggleActive>) {
                    if (auto* toggle = std::get_if<kinds::Toggle>(&item.kind))
                        toggle->active = change.active;
                } else if constexpr (std::is_same_v<Change, updates::SegmentSelection>) {
                    auto* segmented = std::get_if<kinds::Segmented>(&item.kind);
                    // An index past the end leaves the selection as it was: with 3 segments, index
                    // 2 is accepted and 3 is ignored.
                    if (segmented != nullptr && change.index < segmented->segments.size())
                        segmented->selected = change.index;
                } else {
                    // The remaining change applies whatever the item's kind. A new kind of update
                    // needs its own branch above, or it lands here and must have an `enabled`
                    // member to compile.
                    item.enabled = change.enabled;
                }
            },
            update.change);
        return;
    }
}

}  // namespace

// ---- Scopes ----

void push_scope(ToolbarScope scope) {
    // Scopes form a stack and the last one pushed is in force, so each push needs a matching
    // pop_scope.
    core_state().toolbar_scopes.borrow_mut()->push_back(std::move(scope));
}

void pop_scope() {
    // Declared outside the block, so the scope and the predicate it holds are destroyed after the
    // borrow ends. Popping an empty stack does nothing.
    std::optional<ToolbarScope> popped;
    {
        auto scopes = core_state().toolbar_scopes.borrow_mut();
        if (scopes->empty()) return;
        popped = std::move(scopes->back());
        scopes->pop_back();
    }
}

NodeId default_window() {
    const NodeId window = core_state().current_window;
    return window.valid() ? window : tree::root_node();
}

// The flag in the target tells a scope's node from a window, so the two never compare equal even
// with the same node id. Only the innermost scope counts; outer ones are not combined with it.
ToolbarTarget current_scope() {
    {
        auto scopes = core_state().toolbar_scopes.borrow();
        if (!scopes->empty()) return ToolbarTarget{true, scopes->back().node};
    }
    return ToolbarTarget{false, default_window()};
}

// nullopt means that no scope is open, so items registered now get no predicate from here.
std::optional<ScopePredicate> scope_owner() {
    auto scopes = core_state().toolbar_scopes.borrow();
    if (scopes->empty()) return std::nullopt;
    return scopes->back().predicate;
}

uint8_t scope_placement() {
    auto scopes = core_state().toolbar_scopes.borrow();
    // Outside a scope the placement is 0, which placement_rank sorts at rank 2.
    return scopes->empty() ? 0 : scopes->back().placement;
}

// ---- Registrations ----

uint64_t set_node_items(ToolbarTarget target, std::vector<NativeToolbarItem> items,
                        std::optional<ScopePredicate> predicate) {
    CoreState& state = core_state();
    const uint64_t id = state.next_toolbar_entry++;
    // The target groups the entries that sync treats together, while the window says where they
    // are shown. The innermost scope's window is used when it has one, and the default window
    // otherwise.
    std::optional<NodeId> scope_window;
    {
        auto scopes = state.toolbar_scopes.borrow();
        if (!scopes->empty()) scope_window = scopes->back().window;
    }
    const NodeId window = scope_window ? *scope_window : default_window();
    std::optional<ToolbarEntry> dropped;
    {
        auto entries = state.toolbar_entries.borrow_mut();
        ToolbarEntry entry{std::move(items), window, id, std::move(predicate), target};
        // try_emplace leaves its argument untouched when the key exists, so `entry` can still be
        // moved in on the next line. The displaced entry is destroyed after the borrow.
        auto [at, inserted] = entries->try_emplace(id, std::move(entry));
        if (!inserted) dropped = std::exchange(at->second, std::move(entry));
    }
    // sync borrows the entries itself and has to find the new one there, so it runs after the
    // block above.
    sync(target);
    return id;
}

void replace_items(uint64_t entry, std::vector<NativeToolbarItem> items) {
    CoreState& state = core_state();
    ToolbarTarget target;
    {
        auto entries = state.toolbar_entries.borrow_mut();
        auto found = entries->find(entry);
        // An unknown entry id is ignored, and the new items are simply discarded.
        if (found == entries->end()) return;
        std::swap(found->second.items, items);  // `items` now holds the old list
        target = found->second.target;
    }
    // Take a window target with old id 7 and new id 12. If the structure is the same, sync moves
    // the new handler under 7 and the entry carries 7, so the drop below keeps it. If it differs,
    // the entry keeps 12 and the handler of 7 is dropped.
    sync(target);
    detail::drop_vanished(detail::action_ids(items));
}

void remove_entry(uint64_t entry) {
    CoreState& state = core_state();
    std::optional<ToolbarEntry> removed;
    {
        auto entries = state.toolbar_entries.borrow_mut();
        auto found = entries->find(entry);
        if (found == entries->end()) return;
        removed = std::move(found->second);
        entries->erase(found);
    }
    // The entry has to be out of the table by now: sync builds the new list from what is left, and
    // drop_vanished keeps an id that some remaining entry still carries.
    sync(removed->target);
    detail::drop_vanished(detail::action_ids(removed->items));
}

// Applies one change to the entries, to the window's record and to the native toolbar, without
// going through sync. Because entries and record change alike, the next resync does not see this
// change as a difference and does not reinstall the toolbar for it.
void update_item(ToolbarTarget target, ToolbarUpdate update) {
    CoreState& state = core_state();
    std::optional<NodeId> window;
    {
        auto entries = state.toolbar_entries.borrow_mut();
        for (auto& [id, entry] : *entries) {
            if (entry.target != target) continue;
            apply_update(entry.items, update);
            window = entry.window;
        }
    }
    // No entry has this target, so the native side is not told either.
    if (!window) return;
    {
        auto installed = state.toolbar_installed.borrow_mut();
        const ToolbarTarget record_target{false, *window};
        for (InstalledToolbar& record : *installed) {
            if (record.target != record_target) continue;
            apply_update(record.items, update);
            // install keeps one record for a window, so there is nothing more to find.
            break;
        }
    }
    tree::update_toolbar(*window, qev::AnyValue::of(std::move(update)));
}

// ---- Actions ----

bool toggle_sidebar(NodeId node) {
    return tree::toggle_pane(node);
}

// The id comes from the menu's allocator although the handler goes into the toolbar's own table.
// Code that moves or drops toolbar ids applies the same number to both tables.
uint64_t register_action(ToolbarHandler handler) {
    const uint64_t id = menu::detail::take_action_id();
    menu::detail::insert_handler(core_state().toolbar_actions, id, std::move(handler));
    return id;
}

std::optional<ToolbarHandler> action_handler(uint64_t id) {
    return menu::detail::find_handler(core_state().toolbar_actions, id);
}

void dispatch_action(uint64_t id, const ToolbarActionArg& arg) {
    // The handler is held by value for the length of the call, so an action that removes its own
    // toolbar item does not destroy the function that is running. An unknown id or an empty
    // handler is ignored.
    const std::optional<ToolbarHandler> handler = action_handler(id);
    if (!handler || !*handler) return;
    qev_reactive::batch([&] { (*handler)(arg); });
}

}  // namespace qev_core::toolbar
