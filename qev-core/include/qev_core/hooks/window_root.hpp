// The node event handler on each window's root: window size and size class,
// close requests and the active-window marks.
//
// The services it reaches (root sizes, the window environment's size class,
// closing, the window registry) are handed in, so that each can be provided
// by the module that owns it.
#pragma once

#include <cstdint>
#include <span>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::hooks {

// A window size class: width bucket 0 compact to 4 extra large, height bucket
// 0 compact to 2 expanded.
struct WindowSizeClass {
    uint8_t width = 0;
    uint8_t height = 0;
    friend bool operator==(const WindowSizeClass&, const WindowSizeClass&) = default;
};

// The size class of a window of that size (points).
WindowSizeClass size_class_for(double width, double height) noexcept;

struct WindowRootServices {
    // Stores the new size of the root.
    qev::SharedFn<void(NodeId root, double width, double height)> set_size_of_root;
    // Sets the window's size class.
    qev::SharedFn<void(NodeId root, WindowSizeClass size_class)> set_size_class;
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
