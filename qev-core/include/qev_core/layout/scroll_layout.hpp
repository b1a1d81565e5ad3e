// The scroll content layout: the child is unconstrained along the scroll axis,
// the scroll container takes all the space it is offered, and the content is
// at least as large as the viewport. The content size goes to the native
// scrolled view through set_fixed_size.
#pragma once

#include "qev_core/layout/axis.hpp"
#include "qev_core/layout/layout.hpp"

namespace qev_core::layout {

class ScrollLayout final : public Layout {
  public:
    explicit ScrollLayout(Axis axis) noexcept : axis_(axis) {}

    Axis axis() const noexcept { return axis_; }

    Size measure(LayoutChildren& children, std::span<const NodeId> ids,
                 ProposedSize proposal) const override;
    void place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const override;

  private:
    Axis axis_;
};

}  // namespace qev_core::layout
