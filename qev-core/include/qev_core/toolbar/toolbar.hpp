// The toolbar service: what each window's toolbar shows, kept per thread.
//
// Terms. An entry is one registration of items for a target: a window (its
// root node) or, while a navigation page builds, that page's toolbar scope.
// Every entry belongs to the window it was registered in. The installed
// record of a window is what its native toolbar was last given.
//
// Invariants:
// 1. A window's items are the items of its entries whose predicate answers
//    true (or that have none), in registration order, then ordered stably by
//    placement rank (1, 2, 0, 3, 4).
// 2. The native toolbar of a window is replaced only when those items differ
//    from its installed record; a registration structurally equal to the
//    installed items (action ids, search text and list aside) calls nothing
//    native: it moves the new handlers under the ids the native side holds.
// 3. When an item leaves the toolbar (its entry replaced or removed, or the
//    native side no longer shows it) and no registered entry still carries
//    its action id, the handler leaves the toolbar action table, and the
//    menu action table too unless the installed menus refer to the id or it
//    is a standard command. An equal replacement's entries take the
//    installed ids, so a later reinstall hands out ids that have handlers.
// 4. No table is borrowed while a handler, a predicate's caller, the native
//    tree or a reconciliation runs, so toolbar actions may register, replace
//    and remove entries.
//
// Toolbar action ids come from the one counter the menu actions use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/toolbar/toolbar_item.hpp"

namespace qev_core::toolbar {

using qev_core::tree::ToolbarActionArg;

// What a registration belongs to: a window's root (`in_scope` false) or the
// node of the toolbar scope innermost at registration.
struct ToolbarTarget {
    bool in_scope = false;
    NodeId node;
    friend bool operator==(const ToolbarTarget&, const ToolbarTarget&) = default;
};

// Answers whether the items registered inside a scope are shown now.
using ScopePredicate = qev::SharedFn<bool()>;

struct ToolbarScope {
    NodeId node;
    NodeId window;
    std::optional<ScopePredicate> predicate;
    uint8_t placement = 0;
};

struct ToolbarEntry {
    std::vector<NativeToolbarItem> items;
    NodeId window;
    uint64_t seq = 0;  // the entry id
    std::optional<ScopePredicate> predicate;
    ToolbarTarget target;
};

struct InstalledToolbar {
    ToolbarTarget target;
    std::vector<NativeToolbarItem> items;
};

using ToolbarHandler = qev::SharedFn<void(const ToolbarActionArg&)>;

// ---- Scopes ----

void push_scope(ToolbarScope scope);
// Removes the innermost scope; nothing with none.
void pop_scope();
// Runs `build` with a scope pushed; the scope is popped afterwards, also when
// the build fails.
template <class Build>
decltype(auto) with_scope(NodeId node, NodeId window, uint8_t placement,
                          std::optional<ScopePredicate> predicate, Build&& build) {
    push_scope(ToolbarScope{node, window, std::move(predicate), placement});
    struct Pop {
        ~Pop() { pop_scope(); }
    } pop;
    return std::invoke(std::forward<Build>(build));
}
// The innermost scope's node, or the default window outside any scope.
ToolbarTarget current_scope();
// The window being built, else the first root.
NodeId default_window();
std::optional<ScopePredicate> scope_owner();
uint8_t scope_placement();

// ---- Registrations ----

uint64_t set_node_items(ToolbarTarget target, std::vector<NativeToolbarItem> items,
                        std::optional<ScopePredicate> predicate);
void replace_items(uint64_t entry, std::vector<NativeToolbarItem> items);
void remove_entry(uint64_t entry);
// Changes the first item with the update's id in every entry of the target
// and in the window's installed record, then tells the native side.
void update_item(ToolbarTarget target, ToolbarUpdate update);

// ---- Actions ----

// Shows or hides the sidebar of a split navigation node; true when it has one.
bool toggle_sidebar(NodeId node);
uint64_t register_action(ToolbarHandler handler);
// Runs the handler inside a batch; an unknown id does nothing.
void dispatch_action(uint64_t id, const ToolbarActionArg& arg);
// The handler registered under the id, if any (the pump's lookup).
std::optional<ToolbarHandler> action_handler(uint64_t id);

// ---- Reconciliation ----

void sync(ToolbarTarget target);
// Installs each window's items where they differ from its installed record;
// inside a hold, only records that the hold's end must.
void resync();

// Runs `build` with the native installs held: registrations, replacements
// and removals keep the entries and handlers as always, and the end of the
// outermost hold installs what each window then shows, once, instead of once
// per change (a window's content registers several entries while it builds).
// When `build` fails, the held install waits for the next resync.
void hold_installs();
void release_installs();
// Resyncs when no hold is left and a held resync is owed.
void install_held();
template <class Build>
void with_installs_held(Build&& build) {
    hold_installs();
    {
        struct Release {
            ~Release() { release_installs(); }
        } release;
        std::invoke(std::forward<Build>(build));
    }
    install_held();
}
std::vector<NativeToolbarItem> window_items(NodeId window);
// The items of every installed record, in record order.
std::vector<NativeToolbarItem> items();
// Drops a closing window's entries, record and the handlers of its items.
void forget_window(NodeId window);

// The placement rank items are ordered by (placement 1 first).
uint8_t placement_rank(uint8_t placement);
// Equal when equal after clearing action ids (also inside menus) and the
// search fields' text and list.
bool structurally_equal(const std::vector<NativeToolbarItem>& a,
                        const std::vector<NativeToolbarItem>& b);

}  // namespace qev_core::toolbar
