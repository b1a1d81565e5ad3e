// The stack layout: children in a column or a row, the layout of every column
// and row container. It never stretches a child: free main-axis space goes
// only to flexible children (spacers, and children that expand along the main
// axis), and children late in the order shrink first when space runs out.
#pragma once

#include <span>
#include <vector>

#include "qev_core/layout/axis.hpp"
#include "qev_core/layout/layout.hpp"

namespace qev_core::layout {

// The children a stack or grid arranges: each transparent id is replaced, in
// place and recursively, by its own children.
std::vector<NodeId> collect_children(LayoutChildren& children, std::span<const NodeId> ids);

// The stack sizing pass over already collected ids: one Size per id, in order.
std::vector<Size> stack(LayoutChildren& children, Axis axis, double spacing,
                        std::span<const NodeId> collected, ProposedSize proposal);

class StackLayout final : public Layout {
  public:
    StackLayout(Axis axis, double spacing, Alignment alignment = Alignment::Start) noexcept
        : axis_(axis), spacing_(spacing), alignment_(alignment) {}

    static StackLayout column(double spacing, Alignment alignment = Alignment::Start) noexcept {
        return StackLayout(Axis::Vertical, spacing, alignment);
    }
    static StackLayout row(double spacing, Alignment alignment = Alignment::Start) noexcept {
        return StackLayout(Axis::Horizontal, spacing, alignment);
    }

    Axis axis() const noexcept { return axis_; }
    double spacing() const noexcept { return spacing_; }
    Alignment alignment() const noexcept { return alignment_; }

    Size measure(LayoutChildren& children, std::span<const NodeId> ids,
                 ProposedSize proposal) const override;
    void place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const override;
    std::optional<double> baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                   double width, double height) const override;

  private:
    Axis axis_;
    double spacing_;
    Alignment alignment_;
};

}  // namespace qev_core::layout
