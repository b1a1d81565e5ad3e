// The grid arrangement (adaptive columns or flow rows) and the grid layout.
#include "qev_core/layout/grid_layout.hpp"

#include <cmath>

#include "layout_math.hpp"
#include "qev/numbers.hpp"
#include "qev_core/layout/stack_layout.hpp"

namespace qev_core::layout {

using detail::at_least_zero;
using detail::max_of;
using detail::min_of;

namespace {

// Cuts the sizes into rows of `columns` items, each as high as its tallest item: 7 items in 3
// columns give [0, 3), [3, 6) and [6, 7). `columns` must be at least 1, or the loop would not
// advance.
void close_rows_by_count(GridArrangement& out, std::size_t columns) {
    const std::size_t n = out.sizes.size();
    for (std::size_t first = 0; first < n; first += columns) {
        // Comparing the remainder avoids computing first + columns when that sum could overflow,
        // as the column count may come from a saturating cast.
        const std::size_t end = n - first < columns ? n : first + columns;
        double tallest = 0.0;
        for (std::size_t i = first; i < end; ++i) tallest = max_of(tallest, out.sizes[i].height);
        out.rows.push_back(GridRow{first, end, at_least_zero(tallest)});
    }
}

// Gives all columns one width, based on the widest child. With 350 available, spacing 10 and a
// widest child of 100, floor(360 / 110) gives 3 columns; if a child expands, each becomes (350 -
// 20) / 3 = 110 wide.
void arrange_adaptive(GridArrangement& out, LayoutChildren& children, double spacing,
                      std::span<const NodeId> ids, std::optional<double> available) {
    const std::size_t n = ids.size();
    double widest = 0.0;
    for (const Size& s : out.sizes) widest = max_of(widest, s.width);
    widest = at_least_zero(widest);

    // One row holding all children is the answer when no width is given, and also when the widest
    // child has no width, where the division below would have no useful meaning.
    std::size_t columns = n;
    double column_width = widest;
    if (available) {
        if (widest > 0.0) {
            // N columns need N widths but only N - 1 gaps, so one extra gap is added to the
            // available width before dividing.
            const double fit = std::floor((*available + spacing) / (widest + spacing));
            columns = static_cast<std::size_t>(qev::saturating_cast<uint64_t>(fit));
            // A space narrower than the widest child still gets one column.
            if (columns < 1) columns = 1;
        }
        bool any_expands = false;
        for (NodeId id : ids)
            any_expands = any_expands || children.layout_attributes(id).expand_width;
        if (any_expands) {
            const double c = static_cast<double>(columns);
            column_width = max_of(widest, (*available - spacing * (c - 1.0)) / c);
        }
        // Narrows a column that is wider than the whole space, as happens with a single column
        // that does not fit.
        column_width = min_of(column_width, *available);
    }

    for (std::size_t i = 0; i < n; ++i) {
        // Measured again at the final width because the height can depend on it, as with wrapped
        // text. The cell keeps the column width whatever width the child reports.
        const Size s = children.measure_child(ids[i], ProposedSize{column_width, std::nullopt});
        out.sizes[i] = Size{column_width, s.height};
    }
    close_rows_by_count(out, columns);
}

// Fills rows from left to right at natural sizes. With widths 60, 50 and 40, spacing 10 and 120
// available, the first two take 120 and share a row, and the third would reach 170 and starts the
// next. There must be at least one size, which adaptive_grid ensures.
void arrange_flow(GridArrangement& out, double spacing, std::optional<double> available) {
    const std::size_t n = out.sizes.size();
    if (!available) {
        close_rows_by_count(out, n);
        return;
    }
    // Half a point of tolerance keeps rounding errors from wrapping an item that just fits.
    const double limit = *available + 0.5;
    GridRow open{0, 1, out.sizes[0].height};
    double running = out.sizes[0].width;
    for (std::size_t i = 1; i < n; ++i) {
        const Size s = out.sizes[i];
        if (running + spacing + s.width > limit) {
            out.rows.push_back(open);
            open = GridRow{i, i + 1, s.height};
            running = s.width;
        } else {
            open.end = i + 1;
            open.height = max_of(open.height, s.height);
            running += spacing + s.width;
        }
    }
    // The loop stores a row only when the next one begins, so the last row is added here.
    out.rows.push_back(open);
}

}  // namespace

// Children are first measured without a proposal to learn their natural sizes, which both modes
// build on. An empty list gives an arrangement without rows.
GridArrangement adaptive_grid(GridMode mode, LayoutChildren& children, double column_spacing,
                              std::span<const NodeId> collected,
                              std::optional<double> available_width) {
    GridArrangement out;
    if (collected.empty()) return out;
    out.sizes.reserve(collected.size());
    for (NodeId id : collected) out.sizes.push_back(children.measure_child(id, ProposedSize{}));

    if (mode == GridMode::Adaptive) {
        arrange_adaptive(out, children, column_spacing, collected, available_width);
    } else {
        arrange_flow(out, column_spacing, available_width);
    }
    return out;
}

// A proposed width is returned unchanged even if the items need less. Without one, both modes form
// a single row, so the width is the sum of the items and the gaps between them.
Size GridLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                         ProposedSize proposal) const {
    const std::vector<NodeId> collected = collect_children(children, ids);
    if (collected.empty()) return Size{};
    const GridArrangement a =
        adaptive_grid(mode_, children, column_spacing_, collected, proposal.width);

    double height = 0.0;
    for (const GridRow& r : a.rows) height += r.height;
    if (!a.rows.empty()) height += row_spacing_ * static_cast<double>(a.rows.size() - 1);

    double width = 0.0;
    if (proposal.width) {
        width = *proposal.width;
    } else {
        for (const Size& s : a.sizes) width += s.width;
        width += column_spacing_ * static_cast<double>(a.sizes.size() - 1);
    }
    return Size{width, height};
}

// Computes the arrangement again from the final width, so the rows may differ from those measured
// under another proposal. Positions start at 0, 0 and do not include the origin of `bounds`.
void GridLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const {
    const std::vector<NodeId> collected = collect_children(children, ids);
    const GridArrangement a =
        adaptive_grid(mode_, children, column_spacing_, collected, bounds.width);

    double factor = 0.0;
    switch (row_alignment_) {
        case Alignment::Start:
            factor = 0.0;
            break;
        case Alignment::Centre:
        // Baseline is handled as centring; no text baseline is consulted.
        case Alignment::Baseline:
            factor = 0.5;
            break;
        case Alignment::End:
            factor = 1.0;
            break;
    }

    double y = 0.0;
    for (const GridRow& row : a.rows) {
        double x = 0.0;
        for (std::size_t i = row.first; i < row.end; ++i) {
            const Size s = a.sizes[i];
            // The share of the free height above the item: a 20-point item in a 40-point row moves
            // down by 10 when centred and by 20 at the end.
            const double dy = at_least_zero((row.height - s.height) * factor);
            children.place_child(collected[i], Rect{x, y + dy, s.width, s.height});
            x += s.width + column_spacing_;
        }
        y += row.height + row_spacing_;
    }
}

}  // namespace qev_core::layout
