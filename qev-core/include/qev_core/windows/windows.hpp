// The application's windows: the registry of open windows, the New Window
// and preferences registrations, opening, closing and the end of the
// application.
//
// Terms
// - Window record: name (the preferences window is "qev.preferences"),
//   kind, root node, reactive owner, close callbacks, whether it is
//   auxiliary (does not keep the application alive) and whether it is the
//   active one. Kept in registration order.
// - Separate: a native window of its own whose root is a tree root (the main
//   window is one). Cover: shown inside the main window as a "qev.cover"
//   node over the first root, when the toolkit cannot open a window.
//   Managed: a window whose root the toolkit names (GTK never answers so).
// - Content: a window's content builder, called under the window's owner with
//   the window current; it builds its pieces under the root it is given.
//
// Invariants
// 1. At most one record is active: the most recently registered, or the one
//    whose window last reported becoming active.
// 2. Closing a window disposes its owner before its native view goes, and
//    runs its close callbacks after both.
// 3. Closing the last primary window closes every remaining auxiliary one
//    and then delivers WillTerminate (once per process).
//
// Log target "qev_core::windows". Main thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/windows/window_actions.hpp"
#include "qev_core/windows/window_spec.hpp"
#include "qev_reactive/keys.hpp"

namespace qev_core::windows {

inline constexpr std::string_view kPreferencesName = "qev.preferences";

enum class WindowKind : uint8_t { Separate = 0, Cover = 1, Managed = 2 };

using WindowContent = qev::SharedFn<void(NodeId root)>;

// The preferences window's description: "Settings", 520 × 640, fit_height.
WindowSpec preferences_spec();

// Stores the New Window content (replacing an earlier one) and, the first
// time, registers its menu action; then rebuilds the menus.
void register_window_handler(WindowContent content);
// Stores the preferences content with `preferences_spec` (replacing an
// earlier registration) and, the first time, registers its menu action;
// then rebuilds the menus.
void register_preferences(WindowContent content);
// The cached menu action ids are `preferences_action` and
// `new_window_action` (window_actions.hpp).

// Opens a window with the New Window content: the none id without one.
NodeId open_new_window();
// Brings an open preferences window forward, or opens it; without a
// registration only warns "open_preferences without register_preferences —
// ignored".
void open_preferences();
// Closes the window whose root (a cover's node for a cover) is given; an
// unknown root does nothing.
void close_window(NodeId root);
// Closes every window still open, in the order they were opened, and
// delivers WillTerminate: the toolkit's call when its application ends while
// windows are open (a quit action), so that no window's owner outlives the
// run. Without open windows it only delivers WillTerminate (once per run).
void close_all_windows();
// Adds a callback run when the window closes; an unknown root drops it.
void on_window_closed(NodeId root, qev::SharedFn<void()> callback);

// The toolkit's calls: the main window's record (once per run, after its
// root exists, before its content is built; records of an earlier run are
// dropped) and the description new windows copy.
void register_main_window(NodeId root, qev_reactive::OwnerKey owner);
void adopt_native_window(WindowSpec spec);

// The root of the first registered window with the name; the none id when
// there is none. `window_node` answers the first root for a cover.
NodeId find_window(std::string_view name);
NodeId window_node(std::string_view name);
// The open windows' roots, in registration order, and the active one's.
std::vector<NodeId> open_windows();
NodeId active_window();

namespace detail {
// Forgets every record, registration and cached id (for tests).
void reset_for_tests();
}  // namespace detail

}  // namespace qev_core::windows
