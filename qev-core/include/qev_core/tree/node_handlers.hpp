// Node event handlers: how pieces react to what happens to their nodes.
//
// `on_node_event` registers a closure on a node, bound to the reactive owner
// that is current at registration. The handler then
// 1. never runs once that owner is disposed (it stays in the node's list and
//    returns at once; it is released with the node),
// 2. runs with that owner current, so whatever the closure creates belongs to
//    the registering scope and not to whatever scope delivered the event, and
//    the previous owner is put back afterwards, also when the closure fails,
// 3. is called with its own copy of the event.
//
// Handlers run in registration order; there is no way to remove one. A
// failure inside a closure is not caught here: it travels to the guard of the
// pump that delivered the event.
#pragma once

#include <type_traits>
#include <utility>

#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/owner_key.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_core::tree {

// The owner-scoped handler object a node's handler list holds: the owner key
// first, the closure after. Copies share one closure.
template <class Closure>
class OwnedNodeHandler {
  public:
    OwnedNodeHandler(OwnerKey owner, Closure closure)
        : owner_(owner), closure_(std::move(closure)) {}

    void operator()(const NodeEvent& event) const {
        if (!qev_reactive::owner_is_alive(owner_)) return;
        const NodeEvent copy = event;
        qev_reactive::with_owner(owner_, [&] { closure_(copy); });
    }

    OwnerKey owner() const noexcept { return owner_; }

  private:
    OwnerKey owner_;
    Closure closure_;
};

// A handler bound to `owner`, for callers that register through
// `add_node_handler` themselves.
template <class Closure>
requires std::is_invocable_v < const std::decay_t<Closure>
&, const NodeEvent& > NodeHandler owned_handler(OwnerKey owner, Closure&& closure) {
    return NodeHandler(
        OwnedNodeHandler<std::decay_t<Closure>>(owner, std::forward<Closure>(closure)));
}

// Registers the closure on the node under the current owner. Events queued
// while the tree was busy are delivered before this returns, already to the
// new handler. Without a tree, or while the tree is borrowed, this is a
// programming error.
template <class Closure>
requires std::is_invocable_v < const std::decay_t<Closure>
&, const NodeEvent& > void on_node_event(NodeId node, Closure&& closure) {
    add_node_handler(node,
                     owned_handler(qev_reactive::current_owner(), std::forward<Closure>(closure)));
}

}  // namespace qev_core::tree
