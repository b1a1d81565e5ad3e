// Layouts of leaf nodes and of single-child nodes: decorators, structural
// pieces, row cells and window covers. Except for CoverLayout they look only
// at the first child id; further children are neither measured nor placed.
// Without a child a layout measures (0, 0) unless stated otherwise.
#pragma once

#include <memory>
#include <optional>

#include "qev/borrow_cell.hpp"
#include "qev_core/layout/layout.hpp"

namespace qev_core::layout {

// A leaf whose own native view measures itself; it has no laid-out children.
class NativeLayout final : public Layout {
  public:
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override {}
};

// The first child at the size it measures for the bounds, at the origin.
// Roots, window roots, list row cells, pages, switches, spacers.
class PassThroughLayout final : public Layout {
  public:
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
};

// The first child given the whole bounds without being measured.
class FillLayout final : public Layout {
  public:
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
    std::optional<double> baseline(LayoutChildren&, std::span<const NodeId>, double,
                                   double) const override;
};

// The first child at least as wide as proposed, at its own height.
class FullWidthLayout final : public Layout {
  public:
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
};

// Outline row cells: the first child centred vertically, never taller than
// the bounds.
class CentredCellLayout final : public Layout {
  public:
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
    std::optional<double> baseline(LayoutChildren&, std::span<const NodeId>, double,
                                   double) const override;
};

// The row cells of outlines are laid out by the centred cell layout.
using OutlineRowLayout = CentredCellLayout;

// The four sides of a padding, in this order so that designated initialisers
// read as written: `{.top = 0, .leading = 14, .bottom = 4, .trailing = 14}`
// (a side left out is 0).
struct Insets {
    double top = 0.0;
    double leading = 0.0;
    double bottom = 0.0;
    double trailing = 0.0;

    static constexpr Insets all(double v) noexcept { return Insets{v, v, v, v}; }
    friend constexpr bool operator==(const Insets&, const Insets&) = default;
};

class PaddingLayout final : public Layout {
  public:
    explicit PaddingLayout(Insets insets) noexcept : insets_(insets) {}
    const Insets& insets() const noexcept { return insets_; }

    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
    std::optional<double> baseline(LayoutChildren&, std::span<const NodeId>, double,
                                   double) const override;

  private:
    Insets insets_;
};

// The axes an expand node fills.
enum class Fill : uint8_t { None = 0, Width = 1, Height = 2, Both = 3 };

class ExpandLayout final : public Layout {
  public:
    explicit ExpandLayout(Fill fill) noexcept
        : fill_width_(fill == Fill::Width || fill == Fill::Both),
          fill_height_(fill == Fill::Height || fill == Fill::Both) {}

    bool fill_width() const noexcept { return fill_width_; }
    bool fill_height() const noexcept { return fill_height_; }

    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
    std::optional<double> baseline(LayoutChildren&, std::span<const NodeId>, double,
                                   double) const override;

  private:
    bool fill_width_;
    bool fill_height_;
};

// Caps the child's width; the child is left-aligned, not centred.
class MaxWidthLayout final : public Layout {
  public:
    explicit MaxWidthLayout(double maximum_width) noexcept : maximum_(maximum_width) {}
    double maximum_width() const noexcept { return maximum_; }

    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
    std::optional<double> baseline(LayoutChildren&, std::span<const NodeId>, double,
                                   double) const override;

  private:
    double maximum_;
};

// A fixed width and/or height; the unset dimension follows the child.
class FrameLayout final : public Layout {
  public:
    FrameLayout(std::optional<double> width, std::optional<double> height) noexcept
        : width_(width), height_(height) {}
    std::optional<double> width() const noexcept { return width_; }
    std::optional<double> height() const noexcept { return height_; }

    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;
    std::optional<double> baseline(LayoutChildren&, std::span<const NodeId>, double,
                                   double) const override;

  private:
    std::optional<double> width_;
    std::optional<double> height_;
};

// The cover's size, written by the window code and read while placing.
using CoverSizeCell = qev::BorrowCell<std::optional<Size>>;

inline std::shared_ptr<CoverSizeCell> make_cover_size_cell() {
    return std::make_shared<CoverSizeCell>("the cover size cell");
}

// A window cover: measures nothing, and once its cell holds a size places
// every child at the origin with that size, unmirrored. Reading the cell while
// it is being written is a programming error.
class CoverLayout final : public Layout {
  public:
    explicit CoverLayout(std::shared_ptr<CoverSizeCell> cell) noexcept : cell_(std::move(cell)) {}
    const std::shared_ptr<CoverSizeCell>& cell() const noexcept { return cell_; }

    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override;
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override;

  private:
    std::shared_ptr<CoverSizeCell> cell_;
};

}  // namespace qev_core::layout
