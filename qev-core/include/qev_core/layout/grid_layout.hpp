// The grid layout: equal-width adaptive columns, or flow rows that wrap when
// the next child would not fit. Children keep their arranged sizes; columns
// are not stretched to fill the bounds and the grid is not centred.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "qev_core/layout/axis.hpp"
#include "qev_core/layout/layout.hpp"

namespace qev_core::layout {

struct GridRow {
    std::size_t first = 0;  // index of the row's first child
    std::size_t end = 0;    // one past its last child
    double height = 0.0;

    friend bool operator==(const GridRow&, const GridRow&) = default;
};

struct GridArrangement {
    std::vector<Size> sizes;  // one per collected child, in child order
    std::vector<GridRow> rows;
};

enum class GridMode : uint8_t {
    Flow = 0,      // wrapping rows of natural sizes
    Adaptive = 1,  // equal-width columns
};

// Shared by the grid's measure (with the proposal's width) and place (with
// the bounds' width). `collected` are the children after collect_children.
GridArrangement adaptive_grid(GridMode mode, LayoutChildren& children, double column_spacing,
                              std::span<const NodeId> collected,
                              std::optional<double> available_width);

class GridLayout final : public Layout {
  public:
    GridLayout(GridMode mode, double column_spacing, double row_spacing,
               Alignment row_alignment = Alignment::Start) noexcept
        : column_spacing_(column_spacing),
          row_spacing_(row_spacing),
          row_alignment_(row_alignment),
          mode_(mode) {}

    GridMode mode() const noexcept { return mode_; }
    double column_spacing() const noexcept { return column_spacing_; }
    double row_spacing() const noexcept { return row_spacing_; }
    Alignment row_alignment() const noexcept { return row_alignment_; }

    Size measure(LayoutChildren& children, std::span<const NodeId> ids,
                 ProposedSize proposal) const override;
    void place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const override;

  private:
    double column_spacing_;
    double row_spacing_;
    Alignment row_alignment_;
    GridMode mode_;
};

}  // namespace qev_core::layout
