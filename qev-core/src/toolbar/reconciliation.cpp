// Toolbar reconciliation: what each window shows, and the fewest native calls
// that get it there.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "menu/handler_table.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/observer.hpp"
#include "toolbar/toolbar_detail.hpp"

namespace qev_core::toolbar {
namespace {

using Items = std::vector<NativeToolbarItem>;

// The sort is stable, so items of equal rank keep the order in which they were gathered from the
// entries.
void order_by_rank(Items& items) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return placement_rank(a.placement) < placement_rank(b.placement);
    });
}

// Blanks the parts that may differ between two lists of the same structure: the action ids, which
// carry_ids can take over, and the text and list of a search field. Every other field still counts
// in the comparison.
NativeToolbarItem structure_of(NativeToolbarItem item) {
    item.action = kNoToolbarAction;
    if (auto* menu = std::get_if<kinds::Menu>(&item.kind)) {
        menu->entries = menu::without_actions(std::move(menu->entries));
    } else if (auto* search = std::get_if<kinds::Search>(&item.kind)) {
        search->text.clear();
        search->list.clear();
    }
    return item;
}

// The target's items: all its entries, predicates not asked.
Items wanted_items(ToolbarTarget target) {
    Items wanted;
    {
        auto entries = core_state().toolbar_entries.borrow();
        for (const auto& [id, entry] : *entries)
            if (entry.target == target)
                wanted.insert(wanted.end(), entry.items.begin(), entry.items.end());
    }
    order_by_rank(wanted);
    return wanted;
}

// Returns a copy, so the borrow ends here and the caller is free to change the records. No record
// gives nullopt, which is not the same as a recorded empty list.
std::optional<Items> installed_items(ToolbarTarget target) {
    auto installed = core_state().toolbar_installed.borrow();
    for (const InstalledToolbar& record : *installed)
        if (record.target == target) return record.items;
    return std::nullopt;
}

// Gives the fresh items the ids the native side holds, moving the handlers
// under them; answers each fresh id that moved with the id it became.
std::unordered_map<uint64_t, uint64_t> carry_ids(Items& fresh, const Items& installed) {
    std::unordered_map<uint64_t, uint64_t> renamed;
    // Items are paired by position. That holds because sync calls this only after
    // structurally_equal has found both lists to have the same length and shape.
    for (std::size_t i = 0; i < fresh.size() && i < installed.size(); ++i) {
        NativeToolbarItem& item = fresh[i];
        const NativeToolbarItem& old = installed[i];
        if (item.action != old.action) {
            if (item.action != kNoToolbarAction && old.action != kNoToolbarAction) {
                // With fresh id 12 and installed id 7, the handler of 12 moves under 7 in both the
                // toolbar and the menu tables, 12 -> 7 is noted, and the item then carries 7. The
                // native side goes on sending 7 and reaches the new handler.
                menu::detail::move_handler(core_state().toolbar_actions, item.action, old.action);
                menu::move_action(item.action, old.action);
                renamed[item.action] = old.action;
            }
            item.action = old.action;
        }
        auto* menu = std::get_if<kinds::Menu>(&item.kind);
        const auto* old_menu = std::get_if<kinds::Menu>(&old.kind);
        if (menu != nullptr && old_menu != nullptr)
            menu::carry_action_ids(menu->entries, old_menu->entries,
                                   [&](uint64_t from, uint64_t to) { renamed[from] = to; });
    }
    return renamed;
}

// Each id is looked up once and chains are not followed: with 12 -> 7 and 7 -> 3, an item carrying
// 12 becomes 7, not 3. Submenus are handled by recursion.
void rename_ids(std::vector<menu::MenuEntry>& entries,
                const std::unordered_map<uint64_t, uint64_t>& renamed) {
    for (menu::MenuEntry& entry : entries) {
        if (auto* item = std::get_if<menu::Item>(&entry.value)) {
            if (auto found = renamed.find(item->action); found != renamed.end())
                item->action = found->second;
        } else if (auto* submenu = std::get_if<menu::Submenu>(&entry.value)) {
            rename_ids(submenu->children, renamed);
        }
    }
}

// The entries take the installed ids as well, so that a later reinstall
// hands the native side ids that still have their handlers.
void rename_entry_ids(ToolbarTarget target, const std::unordered_map<uint64_t, uint64_t>& renamed) {
    if (renamed.empty()) return;
    auto entries = core_state().toolbar_entries.borrow_mut();
    for (auto& [id, entry] : *entries) {
        // The renamed ids were taken from this target's items, so entries of other targets are
        // left alone.
        if (entry.target != target) continue;
        for (NativeToolbarItem& item : entry.items) {
            if (auto found = renamed.find(item.action); found != renamed.end())
                item.action = found->second;
            if (auto* menu = std::get_if<kinds::Menu>(&item.kind))
                rename_ids(menu->entries, renamed);
        }
    }
}

// Replaces or adds the window's record before the native call, so code that reads the record
// during the call sees the new list. Records are filed under window targets, at most one for each
// window.
void install(NodeId window, Items now) {
    {
        auto installed = core_state().toolbar_installed.borrow_mut();
        const ToolbarTarget target{false, window};
        auto found = std::find_if(installed->begin(), installed->end(),
                                  [&](const InstalledToolbar& r) { return r.target == target; });
        if (found != installed->end()) {
            found->items = now;
        } else {
            installed->push_back(InstalledToolbar{target, now});
        }
    }
    // The record holds its own copy, so the list can be moved into the native call.
    tree::install_toolbar(window, qev::AnyValue::of(std::move(now)));
}

bool carries(const NativeToolbarItem& item, uint64_t id) {
    std::vector<uint64_t> ids;
    detail::append_action_ids(item, ids);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

namespace detail {

void append_action_ids(const NativeToolbarItem& item, std::vector<uint64_t>& ids) {
    if (item.action != kNoToolbarAction) ids.push_back(item.action);
    if (const auto* menu = std::get_if<kinds::Menu>(&item.kind)) {
        const std::vector<uint64_t> inner = menu::action_ids(menu->entries);
        ids.insert(ids.end(), inner.begin(), inner.end());
    }
}

std::vector<uint64_t> action_ids(const Items& items) {
    std::vector<uint64_t> ids;
    for (const NativeToolbarItem& item : items) append_action_ids(item, ids);
    return ids;
}

// Ids are judged by the entries as they stand now, so callers take old items out of the entries
// before they call this.
void drop_vanished(const std::vector<uint64_t>& ids) {
    CoreState& state = core_state();
    for (const uint64_t id : ids) {
        if (id == kNoToolbarAction) continue;
        bool registered = false;
        {
            // The borrow covers just the search. It has ended when the handler is removed, since
            // destroying a handler can run code that reaches the toolbar again.
            auto entries = state.toolbar_entries.borrow();
            for (const auto& [key, entry] : *entries) {
                registered =
                    std::any_of(entry.items.begin(), entry.items.end(),
                                [&](const NativeToolbarItem& i) { return carries(i, id); });
                // Without this break a later entry that lacks the id would overwrite the true
                // result with false.
                if (registered) break;
            }
        }
        if (registered) continue;
        menu::detail::remove_handler(state.toolbar_actions, id);
        if (!menu::is_kept_action(id)) menu::remove_action(id);
    }
}

}  // namespace detail

uint8_t placement_rank(uint8_t placement) {
    // The placement is the index and the value its sort key: placement 1 has rank 0 and comes
    // before placement 0 with rank 2, while 4 and 5 share rank 4 and so stay in gathered order.
    static constexpr std::array<uint8_t, 8> kRanks{2, 0, 1, 3, 4, 4, 0, 0};
    // The remainder keeps the index inside the table: placement 9 is treated as 1 and gets rank 0.
    return kRanks[placement % 8];
}

// Order matters: the same items in another sequence are unequal, as are lists of different length.
bool structurally_equal(const Items& a, const Items& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (structure_of(a[i]) != structure_of(b[i])) return false;
    return true;
}

Items window_items(NodeId window) {
    Items shown;
    {
        auto entries = core_state().toolbar_entries.borrow();
        for (const auto& [id, entry] : *entries) {
            if (entry.window != window) continue;
            // An entry without a predicate, or with an empty one, is shown. The predicate is asked
            // untracked, so an effect that leads here does not come to depend on what the
            // predicate reads. It runs while the entries are borrowed and so must not add or
            // remove toolbar items.
            if (entry.predicate && *entry.predicate &&
                !qev_reactive::untracked([&] { return (*entry.predicate)(); }))
                continue;
            shown.insert(shown.end(), entry.items.begin(), entry.items.end());
        }
    }
    order_by_rank(shown);
    return shown;
}

// Call this after the target's entries have changed and with no borrow of them held. It either
// adopts the installed ids without a native install, or drops the ids that went out of use and
// lets resync compare whole windows.
void sync(ToolbarTarget target) {
    Items wanted = wanted_items(target);
    const std::optional<Items> installed = installed_items(target);
    // install files its records by window, so a scope's target finds none that install made and
    // takes the longer path below.
    if (installed && structurally_equal(wanted, *installed)) {
        const auto renamed = carry_ids(wanted, *installed);
        {
            auto records = core_state().toolbar_installed.borrow_mut();
            // There is at most one record for a target, so `wanted` is moved from once.
            for (InstalledToolbar& record : *records)
                if (record.target == target) record.items = std::move(wanted);
        }
        rename_entry_ids(target, renamed);
        return;
    }
    std::optional<NodeId> window;
    {
        auto entries = core_state().toolbar_entries.borrow();
        for (const auto& [id, entry] : *entries) {
            if (entry.target != target) continue;
            // The first matching entry names the window for the whole target.
            window = entry.window;
            break;
        }
    }
    if (window) {
        const Items old = installed_items(ToolbarTarget{false, *window}).value_or(Items{});
        // Starts from all the target's items, so those hidden by a predicate still count as
        // showing and keep their handlers.
        Items shown = std::move(wanted);
        const Items now = window_items(*window);
        shown.insert(shown.end(), now.begin(), now.end());
        const std::vector<uint64_t> showing = detail::action_ids(shown);
        std::vector<uint64_t> gone;
        // With old ids 3, 4, 5 and showing ids 4, 6, the ids 3 and 5 are gone. drop_vanished still
        // spares one of them if another registered entry carries it.
        for (const uint64_t id : detail::action_ids(old))
            if (std::find(showing.begin(), showing.end(), id) == showing.end()) gone.push_back(id);
        detail::drop_vanished(gone);
    }
    resync();
}

// Holds nest: two holds need two releases before a resync goes through again.
void hold_installs() {
    ++core_state().toolbar_install_holds;
}

// Releasing does not resync by itself; install_held has to follow to carry out what was put off. A
// release without a hold leaves the count at 0 instead of wrapping around.
void release_installs() {
    CoreState& state = core_state();
    if (state.toolbar_install_holds > 0) --state.toolbar_install_holds;
}

void install_held() {
    const CoreState& state = core_state();
    if (state.toolbar_install_holds == 0 && state.toolbar_resync_owed) resync();
}

void resync() {
    CoreState& state = core_state();
    if (state.toolbar_install_holds > 0) {
        // However many requests arrive during a hold, they collapse into this one flag and later
        // cost a single resync.
        state.toolbar_resync_owed = true;
        return;
    }
    // Cleared before the installs, so a resync that is put off while the loop below runs is not
    // forgotten.
    state.toolbar_resync_owed = false;
    // The windows are gathered first, so the entries are no longer borrowed when predicates and
    // native installs run.
    std::vector<NodeId> windows;
    {
        auto entries = core_state().toolbar_entries.borrow();
        for (const auto& [id, entry] : *entries) windows.push_back(entry.window);
    }
    // std::unique drops only neighbouring duplicates, hence the sort. The version takes part
    // because two nodes may have the same index at different times and are still different
    // windows.
    std::sort(windows.begin(), windows.end(), [](NodeId a, NodeId b) {
        return a.index != b.index ? a.index < b.index : a.version < b.version;
    });
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    for (const NodeId window : windows) {
        Items now = window_items(window);
        const std::optional<Items> installed = installed_items(ToolbarTarget{false, window});
        // This comparison is exact and includes action ids and search text, unlike the structural
        // one in sync. A window without a record is installed even when its list is empty.
        if (installed && *installed == now) continue;
        install(window, std::move(now));
    }
}

// Reads the installed records and not the entries, so items hidden by a predicate or kept back by
// a hold are not in the result.
Items items() {
    Items all;
    auto installed = core_state().toolbar_installed.borrow();
    for (const InstalledToolbar& record : *installed)
        all.insert(all.end(), record.items.begin(), record.items.end());
    return all;
}

void forget_window(NodeId window) {
    CoreState& state = core_state();
    // The entries are moved out so that their ids can still be read below, and they are destroyed
    // when no borrow is held.
    std::vector<ToolbarEntry> removed_entries;
    {
        auto entries = state.toolbar_entries.borrow_mut();
        for (auto it = entries->begin(); it != entries->end();) {
            if (it->second.window != window) {
                ++it;
                continue;
            }
            removed_entries.push_back(std::move(it->second));
            it = entries->erase(it);
        }
    }
    std::vector<uint64_t> ids;
    {
        auto installed = state.toolbar_installed.borrow_mut();
        const ToolbarTarget target{false, window};
        for (auto it = installed->begin(); it != installed->end();) {
            if (it->target != target) {
                ++it;
                continue;
            }
            // Ids come from the record as well as from the entries, since either may have some the
            // other lacks: an entry hidden by its predicate is not in the record.
            for (const NativeToolbarItem& item : it->items) detail::append_action_ids(item, ids);
            it = installed->erase(it);
        }
    }
    for (const ToolbarEntry& entry : removed_entries)
        for (const NativeToolbarItem& item : entry.items) detail::append_action_ids(item, ids);
    // This comes last because it keeps any id that a registered entry still carries; with the
    // window's entries gone, only ids shared with other windows survive.
    detail::drop_vanished(ids);
}

}  // namespace qev_core::toolbar
