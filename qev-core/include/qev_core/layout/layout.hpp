// The layout protocol. Every container node holds a Layout through a shared
// handle; the tree's measure and place passes call it with the node's direct
// children and a LayoutChildren, the tree's view valid for that one call.
//
// Contracts:
// 1. A layout holds no reference to the tree: every question about children
//    goes through the LayoutChildren it is handed.
// 2. `measure` answers a Size for a ProposedSize; an absent proposal member is
//    unconstrained.
// 3. `place` receives bounds in the node's own coordinates: origin (0, 0) and
//    the node's size. Child frames given to place_child are container-relative.
// 4. `baseline` answers the distance from the node's top to its first text
//    baseline at a given size, or none; the default answers none.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "qev_core/layout/geometry.hpp"
#include "qev_core/layout/layout_attributes.hpp"
#include "qev_core/layout/node_id.hpp"

namespace qev_core {

// What a layout may ask of the tree, in slot order.
class LayoutChildren {
  public:
    virtual Size measure_child(NodeId child, ProposedSize proposal) = 0;
    // Mirrors x within the running node's width when the interface runs right
    // to left, then places the child's subtree at the node's origin plus frame.
    virtual void place_child(NodeId child, Rect frame) = 0;
    virtual void place_child_unmirrored(NodeId child, Rect frame) = 0;
    // The default record for a child that is not live.
    virtual LayoutAttributes layout_attributes(NodeId child) = 0;
    // A copy of a node's child list; empty when the node is not live.
    virtual std::vector<NodeId> id_list(NodeId node) = 0;
    // What the running node's own native view measures; (0, 0) without one.
    virtual Size native_size(ProposedSize proposal) = 0;
    virtual std::optional<double> child_baseline(NodeId child, double width, double height) = 0;
    // Records the content size of the running node's native view.
    virtual void set_fixed_size(double width, double height) = 0;
    // Told by stacks whose children do not fit; the tree ignores it.
    virtual void report_overflow() = 0;

  protected:
    ~LayoutChildren() = default;
};

class Layout {
  public:
    virtual ~Layout() = default;

    virtual Size measure(LayoutChildren& children, std::span<const NodeId> ids,
                         ProposedSize proposal) const = 0;
    virtual void place(LayoutChildren& children, std::span<const NodeId> ids,
                       Rect bounds) const = 0;
    virtual std::optional<double> baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                           double width, double height) const;
};

inline std::optional<double> Layout::baseline(LayoutChildren&, std::span<const NodeId>, double,
                                              double) const {
    return std::nullopt;
}

// The handle a node record keeps; layouts are immutable once shared.
using LayoutHandle = std::shared_ptr<const Layout>;

}  // namespace qev_core
