// The node event handler on each window's root: window size and size class,
// close requests and the active-window marks; and the first root's handler,
// which answers its resizes the same way.
//
// The services it reaches (root sizes, the window environment's size class,
// closing, the window registry) are handed in, so that each can be provided
// by the module that owns it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "qev/shared_fn.hpp"
#include "qev_core/ambient/size_class.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::hooks {

struct WindowRootServices {
    // Stores the new size of the root.
    qev::SharedFn<void(NodeId root, double width, double height)> set_size_of_root;
    // Sets the window's size class.
    qev::SharedFn<void(NodeId root, ambient::SizeClass size_class)> set_size_class;
    // Closes the window (called from the main loop, never inside the event).
    qev::SharedFn<void(NodeId root)> close_window;
    // Updates the registry's active marks for a WindowActive event.
    qev::SharedFn<void(NodeId root, bool active)> set_window_active;
};

// The handler to register on a window root. It ignores events other than
// WindowResized, CloseRequested and WindowActive.
tree::NodeHandler window_root_handler(NodeId root, WindowRootServices services);

// A window registry entry's active mark.
struct ActiveMark {
    NodeId root;
    bool active = false;
};

// The registry rule for WindowActive: when `active`, every entry's mark
// becomes whether it is `root` (at most that window is active); otherwise
// only `root`'s entry is unmarked.
void apply_window_active(std::span<ActiveMark> entries, NodeId root, bool active) noexcept;

}  // namespace qev_core::hooks

namespace qev_core::tree {

// The first root's request handler: history and edit commands go to the core
// state's hooks, a window resize is the window-root handler's (the first
// root's size, then the window's size classes), a route request goes to
// `navigate` (which may be empty while no router is present); other events
// are ignored.
void register_root_handler(qev::SharedFn<void(const std::string& route)> navigate = {});

}  // namespace qev_core::tree
