// The key-target set: the nodes whose canvases forward key presses as node
// events.
//
// A per-thread set of node ids (64-bit form), empty at first. Toolkits only
// test it; whoever wants a canvas to receive keys adds its node, and removes
// it when the node goes away. Nothing here takes a reference to a node.
#pragma once

#include <cstdint>

namespace qev_spec {

// Adds the node to the calling thread's set (no effect when present).
void add_key_target(uint64_t node);
// Removes the node (no effect when absent).
void remove_key_target(uint64_t node);
// Whether the node is in the calling thread's set.
bool is_key_target(uint64_t node) noexcept;

}  // namespace qev_spec
