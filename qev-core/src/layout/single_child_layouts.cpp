// Leaf, decorator, row-cell and cover layouts.
#include "qev_core/layout/single_child_layouts.hpp"

#include "layout_math.hpp"

namespace qev_core::layout {

using detail::at_least_zero;
using detail::max_of;
using detail::min_of;

namespace {

// The layouts built on this helper lay out only the first child; later ids are ignored. An empty
// list gives nullopt, which callers must test before they use the id.
std::optional<NodeId> first_of(std::span<const NodeId> ids) {
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

// With no child the answer is a zero size, so callers can add insets or apply fixed dimensions
// without a separate empty case.
Size measure_first(LayoutChildren& children, std::span<const NodeId> ids, ProposedSize p) {
    const auto child = first_of(ids);
    return child ? children.measure_child(*child, p) : Size{};
}

// Measure the first child at the given size, then ask its baseline at the
// size it answered; the baseline is not offset.
std::optional<double> centred_baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                       double width, double height) {
    // The measure step is needed because the child may answer with another size than the one
    // offered, and its baseline belongs to the size it really takes.
    const auto child = first_of(ids);
    if (!child) return std::nullopt;
    const Size s = children.measure_child(*child, ProposedSize{width, height});
    return children.child_baseline(*child, s.width, s.height);
}

}  // namespace

// The ids are ignored here: the size comes from the node's own native_size, not from a child.
Size NativeLayout::measure(LayoutChildren& children, std::span<const NodeId>,
                           ProposedSize proposal) const {
    return children.native_size(proposal);
}

Size PassThroughLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                                ProposedSize proposal) const {
    return measure_first(children, ids, proposal);
}

// The child keeps the size it answers when offered the bounds. It is not stretched if that is
// smaller, nor cut if it is larger.
void PassThroughLayout::place(LayoutChildren& children, std::span<const NodeId> ids,
                              Rect bounds) const {
    const auto child = first_of(ids);
    if (!child) return;
    const Size s = children.measure_child(*child, ProposedSize{bounds.width, bounds.height});
    children.place_child(*child, Rect{0.0, 0.0, s.width, s.height});
}

Size FillLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                         ProposedSize proposal) const {
    return measure_first(children, ids, proposal);
}

// No measuring is done here: whatever size the child would prefer, it gets the whole of the
// bounds, starting at the origin.
void FillLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const {
    if (const auto child = first_of(ids)) {
        children.place_child(*child, Rect{0.0, 0.0, bounds.width, bounds.height});
    }
}

// Place gives the child the full size at the origin, so its baseline at that same size needs no
// measuring and no offset.
std::optional<double> FillLayout::baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                           double width, double height) const {
    const auto child = first_of(ids);
    return child ? children.child_baseline(*child, width, height) : std::nullopt;
}

// Height is left open, so the child's own height is the answer. The width is the larger of the
// proposal and the child's answer: proposed 300, a child of 200 gives 300 and a child of 340 gives
// 340.
Size FullWidthLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                              ProposedSize proposal) const {
    const Size s = measure_first(children, ids, ProposedSize{proposal.width, std::nullopt});
    const double width = proposal.width ? max_of(*proposal.width, s.width) : s.width;
    return Size{width, s.height};
}

void FullWidthLayout::place(LayoutChildren& children, std::span<const NodeId> ids,
                            Rect bounds) const {
    const auto child = first_of(ids);
    if (!child) return;
    // The height stays unproposed, as in measure, so bounds taller than the child do not change
    // the height it is asked for. Only the width is forced to the bounds.
    const Size s = children.measure_child(*child, ProposedSize{bounds.width, std::nullopt});
    children.place_child(*child, Rect{0.0, 0.0, bounds.width, s.height});
}

Size CentredCellLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                                ProposedSize proposal) const {
    return measure_first(children, ids, proposal);
}

void CentredCellLayout::place(LayoutChildren& children, std::span<const NodeId> ids,
                              Rect bounds) const {
    const auto child = first_of(ids);
    if (!child) return;
    const Size s = children.measure_child(*child, ProposedSize{bounds.width, bounds.height});
    // A child 20 high in a cell of 44 sits at y = 12. A child 60 high would give -8, which is
    // clamped to 0, and its height is then cut to 44 so that it stays inside the cell.
    const double y = at_least_zero((bounds.height - s.height) * 0.5);
    children.place_child(*child, Rect{0.0, y, s.width, min_of(s.height, bounds.height)});
}

std::optional<double> CentredCellLayout::baseline(LayoutChildren& children,
                                                  std::span<const NodeId> ids, double width,
                                                  double height) const {
    return centred_baseline(children, ids, width, height);
}

// The insets are taken off the proposal before the child sees it and added back to its answer.
// With 16 on each side, a proposed width of 100 offers the child 68, and an answer of 50 reports
// 82.
Size PaddingLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                            ProposedSize proposal) const {
    const double across = insets_.leading + insets_.trailing;
    const double down = insets_.top + insets_.bottom;
    ProposedSize inner;
    // An axis without a proposal must stay without one, so that the child still answers its
    // natural size there. The clamp covers a proposal smaller than the insets: 20 against 32
    // offers 0, not -12.
    if (proposal.width) inner.width = at_least_zero(*proposal.width - across);
    if (proposal.height) inner.height = at_least_zero(*proposal.height - down);
    const Size s = measure_first(children, ids, inner);
    return Size{s.width + across, s.height + down};
}

// This repeats the deduction made in measure, with both dimensions known. The child then takes the
// size it answered, shifted by the leading and top insets.
void PaddingLayout::place(LayoutChildren& children, std::span<const NodeId> ids,
                          Rect bounds) const {
    const auto child = first_of(ids);
    if (!child) return;
    const ProposedSize inner{at_least_zero(bounds.width - insets_.leading - insets_.trailing),
                             at_least_zero(bounds.height - insets_.top - insets_.bottom)};
    const Size s = children.measure_child(*child, inner);
    children.place_child(*child, Rect{insets_.leading, insets_.top, s.width, s.height});
}

// The child reports its baseline from its own top edge, so the top inset is added to express it
// from the padded box: 12 inside a top inset of 8 gives 20. The child is asked at the inner size
// directly, without being measured first.
std::optional<double> PaddingLayout::baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                              double width, double height) const {
    const auto child = first_of(ids);
    if (!child) return std::nullopt;
    const auto b =
        children.child_baseline(*child, at_least_zero(width - insets_.leading - insets_.trailing),
                                at_least_zero(height - insets_.top - insets_.bottom));
    if (!b) return std::nullopt;
    return *b + insets_.top;
}

// An axis grows only if its fill flag is set and a size is proposed for it. Otherwise the child's
// answer stands, and growing never makes the result smaller than the child.
Size ExpandLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                           ProposedSize proposal) const {
    Size s = measure_first(children, ids, proposal);
    if (fill_width_ && proposal.width) s.width = max_of(*proposal.width, s.width);
    if (fill_height_ && proposal.height) s.height = max_of(*proposal.height, s.height);
    return s;
}

void ExpandLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const {
    const auto child = first_of(ids);
    if (!child) return;
    const Size s = children.measure_child(*child, ProposedSize{bounds.width, bounds.height});
    // A filled axis takes the bounds outright, so here, unlike in measure, a child that answers
    // larger than the bounds is held to them. The other axis keeps the measured size.
    children.place_child(*child, Rect{0.0, 0.0, fill_width_ ? bounds.width : s.width,
                                      fill_height_ ? bounds.height : s.height});
}

std::optional<double> ExpandLayout::baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                             double width, double height) const {
    return centred_baseline(children, ids, width, height);
}

// With no proposed width the maximum itself is offered, so the child is never asked for an
// unlimited width. For a maximum of 600, a proposal of 800 offers 600 and one of 400 offers 400.
Size MaxWidthLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                             ProposedSize proposal) const {
    const auto child = first_of(ids);
    if (!child) return Size{};
    const double width = proposal.width ? min_of(*proposal.width, maximum_) : maximum_;
    const Size s = children.measure_child(*child, ProposedSize{width, proposal.height});
    // The cap is applied again because a child may answer wider than it was offered.
    return Size{min_of(s.width, maximum_), s.height};
}

void MaxWidthLayout::place(LayoutChildren& children, std::span<const NodeId> ids,
                           Rect bounds) const {
    const auto child = first_of(ids);
    if (!child) return;
    // The bounds can be narrower than the maximum, so the smaller of the two limits both the offer
    // and the final width.
    const double cap = min_of(bounds.width, maximum_);
    const Size s = children.measure_child(*child, ProposedSize{cap, bounds.height});
    children.place_child(*child, Rect{0.0, 0.0, min_of(s.width, cap), s.height});
}

std::optional<double> MaxWidthLayout::baseline(LayoutChildren& children,
                                               std::span<const NodeId> ids, double width,
                                               double height) const {
    return centred_baseline(children, ids, width, height);
}

// A fixed dimension replaces the proposal on the way in and the child's answer on the way out. A
// dimension that is not set passes the proposal through and reports the child's own size. Without
// a child, only the fixed dimensions are non-zero.
Size FrameLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                          ProposedSize proposal) const {
    const ProposedSize inner{width_ ? width_ : proposal.width, height_ ? height_ : proposal.height};
    const Size s = measure_first(children, ids, inner);
    return Size{width_.value_or(s.width), height_.value_or(s.height)};
}

// The child receives the bounds as they are, with no measuring, so it fills the frame even if it
// would answer smaller.
void FrameLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const {
    if (const auto child = first_of(ids)) children.place_child(*child, bounds);
}

std::optional<double> FrameLayout::baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                            double width, double height) const {
    return centred_baseline(children, ids, width, height);
}

// Reporting zero means that the cover asks its parent for no room; the size its children get comes
// from the shared cell at place time.
Size CoverLayout::measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const {
    return Size{};
}

void CoverLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect) const {
    // Copy the size out and release the borrow before the tree runs.
    std::optional<Size> size;
    {
        const auto guard = cell_->borrow();
        size = *guard;
    }
    // While the cell holds no size, the children are not placed at all.
    if (!size) return;
    // Every child is placed here, not just the first, and all get the same rectangle, so they lie
    // on top of one another.
    for (NodeId id : ids) {
        children.place_child_unmirrored(id, Rect{0.0, 0.0, size->width, size->height});
    }
}

}  // namespace qev_core::layout
