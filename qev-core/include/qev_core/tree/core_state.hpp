// CoreState: the one per-thread record of the framework's core.
//
// It holds the installed native tree, the node-event queue and its observers,
// the pump's counters, the focused node, the window context, the animation in
// force, the text direction, the two command hooks, and the menu and toolbar
// blocks: installed menus, action tables and ids, toolbar scopes, entries and
// installed toolbars. It is created on the
// first access from a thread and destroyed when the thread ends; an access
// after that is a programming error. Nothing here is shared between threads.
//
// Every field that more than one call touches sits behind its own borrow flag,
// and no borrow is held while an event is dispatched or a handler runs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/image/image_requests.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/menu/menu_entry.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/node_event.hpp"

namespace qev_core {

using EventObserver = qev::SharedFn<void(uint64_t target, const tree::NodeEvent& event)>;

// The modifier keys a scripted tap or drag holds down while it runs.
struct HeldModifiers {
    bool shift = false;
    bool primary = false;
    bool alt = false;
    friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};

// One installed event observer and the key it was added under.
struct EventObserverEntry {
    uint64_t key = 0;
    EventObserver observer;
};

struct CoreState {
    CoreState();
    ~CoreState();
    CoreState(const CoreState&) = delete;
    CoreState& operator=(const CoreState&) = delete;

    // Tree and event queue.
    qev::BorrowFlag tree_borrow;
    std::unique_ptr<tree::NativeTree> tree;
    qev::BorrowCell<std::deque<tree::QueuedEvent>> event_queue{"the node-event queue"};
    // In the order they were added; keys count up from 1 and are never reused.
    qev::BorrowCell<std::vector<EventObserverEntry>> event_observers{"the event observers"};
    uint64_t next_event_observer_key = 1;
    uint64_t drain_count = 0;
    NodeId focused_node{};
    // Set only while a scripted tap or drag runs.
    std::optional<HeldModifiers> held_modifiers;
    bool redrain = false;
    // How deeply pump runs are nested right now, and whether the nesting cap
    // has been reported.
    uint32_t drain_depth = 0;
    bool warned_drain_depth = false;

    // Asynchronous image requests and the native images waiting for release.
    image::ImageRequests image_requests;

    // Window context.
    NodeId current_window{};
    // The animation in force for the whole thread; nothing in this system sets it.
    std::optional<tree::AnimationSetting> animation;

    // Text direction: 0 left to right, 1 right to left, 2 not known yet.
    uint8_t rtl_override = 2;
    // Called with the command byte of a HistoryCommand / EditCommand event.
    qev::BorrowCell<std::optional<qev::SharedFn<void(uint8_t)>>> history_command_hook{
        "the history command hook"};
    qev::BorrowCell<std::optional<qev::SharedFn<void(uint8_t)>>> edit_command_hook{
        "the edit command hook"};

    // Menus and actions.
    qev::BorrowCell<std::vector<menu::MenuEntry>> menus{"the installed menus"};
    qev::BorrowCell<std::vector<uint64_t>> menu_action_ids{"the installed menus' action ids"};
    qev::BorrowCell<std::unordered_map<uint64_t, qev::SharedFn<void()>>> actions{
        "the menu action table"};
    uint64_t next_action_id = 1;
    std::array<uint64_t, 4> edit_command_ids{};     // Cut, Copy, Paste, Select All
    std::array<uint64_t, 2> history_command_ids{};  // Undo, Redo
    // Cached by the window service; 0 while not registered.
    uint64_t preferences_action = 0;
    uint64_t new_window_action = 0;

    // Toolbars. Entries are kept in id order, which is registration order.
    qev::BorrowCell<std::vector<toolbar::ToolbarScope>> toolbar_scopes{"the toolbar scopes"};
    qev::BorrowCell<std::map<uint64_t, toolbar::ToolbarEntry>> toolbar_entries{
        "the toolbar entries"};
    uint64_t next_toolbar_entry = 1;
    qev::BorrowCell<std::unordered_map<uint64_t, toolbar::ToolbarHandler>> toolbar_actions{
        "the toolbar action table"};
    qev::BorrowCell<std::vector<toolbar::InstalledToolbar>> toolbar_installed{
        "the installed toolbars"};
    // The toolbar installs held (toolbar.hpp) and whether a resync is owed.
    uint32_t toolbar_install_holds = 0;
    bool toolbar_resync_owed = false;
};

// The calling thread's core state, created on first use.
CoreState& core_state();

// Stores or clears the modifiers held by scripted input, and reads them.
void set_held_modifiers(std::optional<HeldModifiers> modifiers);
std::optional<HeldModifiers> held_modifiers();

namespace tree {

// A copy of the animation setting in force in this thread's core state.
std::optional<AnimationSetting> current_animation();
}  // namespace tree

}  // namespace qev_core
