// The stack layout's sizing pass and its measure, place and baseline.
#include "qev_core/layout/stack_layout.hpp"

#include <cstddef>

#include "layout_math.hpp"

namespace qev_core::layout {

using detail::at_least_zero;
using detail::cross_of;
using detail::main_of;
using detail::max_of;

namespace {

// Transparent nodes are replaced by their own children, recursively and in order. For ids A, T, B,
// where T is transparent and holds C and D, the result is A, C, D, B. The inner list is held in a
// local because the recursive call only views it through a span.
void collect_into(LayoutChildren& children, std::span<const NodeId> ids, std::vector<NodeId>& out) {
    for (NodeId id : ids) {
        if (children.layout_attributes(id).transparent != 0) {
            const std::vector<NodeId> inner = children.id_list(id);
            collect_into(children, inner, out);
        } else {
            out.push_back(id);
        }
    }
}

// These flags are relative to the stack's direction, not to width and height: flexible refers to
// the main axis.
struct Flexibility {
    bool flexible = false;
    bool spacer = false;
    bool expands_cross = false;
};

// A row reads expand_width as its main-axis flag and expand_height as its cross-axis flag; a
// column swaps them. A spacer counts as flexible even with neither flag set.
Flexibility flexibility_of(LayoutChildren& children, Axis axis, NodeId id) {
    const LayoutAttributes a = children.layout_attributes(id);
    const bool row = axis == Axis::Horizontal;
    const bool expands_main = row ? a.expand_width != 0 : a.expand_height != 0;
    const bool expands_cross = row ? a.expand_height != 0 : a.expand_width != 0;
    return Flexibility{a.spacer != 0 || expands_main, a.spacer != 0, expands_cross};
}

// The sizes run parallel to the ids given to size_stack, so index i refers to the same child in
// both.
struct StackSizing {
    std::vector<Size> sizes;
    bool any_flexible = false;
    bool any_expands_cross = false;
};

// The zero case must come first, because n - 1 is unsigned and would wrap. Three children at
// spacing 8 have two gaps, giving 16.
double spacing_total(double spacing, std::size_t n) noexcept {
    return n == 0 ? 0.0 : spacing * static_cast<double>(n - 1);
}

// Inflexible children are measured first, shrunk if they overflow, and the flexible ones then
// share what is left equally. With a main size of 300, spacing 10 and children of 80, flexible and
// 60, the gaps take 20 and the fixed children 140, so the flexible child is offered 140. The ids
// must already be collected, since transparent nodes are not expanded here.
StackSizing size_stack(LayoutChildren& children, Axis axis, double spacing,
                       std::span<const NodeId> ids, ProposedSize proposal) {
    const std::size_t n = ids.size();
    const std::optional<double> main = main_of(axis, proposal);
    const std::optional<double> cross = cross_of(axis, proposal);
    const ProposedSize main_free = detail::proposal_along(axis, std::nullopt, cross);

    StackSizing out;
    out.sizes.assign(n, Size{});
    std::vector<std::size_t> flexible;
    std::vector<bool> is_spacer(n, false);
    std::vector<bool> is_flexible(n, false);
    double fixed_total = 0.0;

    for (std::size_t i = 0; i < n; ++i) {
        const Flexibility f = flexibility_of(children, axis, ids[i]);
        out.any_expands_cross = out.any_expands_cross || f.expands_cross;
        // A flexible child has to wait, because its share depends on the total of all the
        // inflexible ones.
        if (f.flexible) {
            flexible.push_back(i);
            is_flexible[i] = true;
            is_spacer[i] = f.spacer;
            continue;
        }
        out.sizes[i] = children.measure_child(ids[i], main_free);
        fixed_total += main_of(axis, out.sizes[i]);
    }
    out.any_flexible = !flexible.empty();

    // Without a main size there is no leftover to divide, so spacers collapse to zero and other
    // flexible children answer their natural length.
    if (!main) {
        for (std::size_t i : flexible) {
            out.sizes[i] = is_spacer[i] ? Size{} : children.measure_child(ids[i], main_free);
        }
        return out;
    }

    const double gaps = spacing_total(spacing, n);
    const double available = at_least_zero(*main - gaps);

    // Overflow: walk the inflexible children again; whoever no longer fits in
    // what remains is asked again with the remainder, so late children shrink.
    if (fixed_total > available) {
        // Take 200 available for children of 120 and 100. The first fits and leaves 80, so the
        // second is asked again with 80. A child may still answer more than it was offered; the
        // clamp then leaves 0 for those after it, and the stack can still overflow.
        double remaining = available;
        fixed_total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // Flexible sizes are still zero at this point and are set below, so they play no part
            // in the shrinking.
            if (is_flexible[i]) continue;
            if (main_of(axis, out.sizes[i]) > remaining) {
                out.sizes[i] =
                    children.measure_child(ids[i], detail::proposal_along(axis, remaining, cross));
            }
            const double extent = main_of(axis, out.sizes[i]);
            fixed_total += extent;
            remaining = at_least_zero(remaining - extent);
        }
    }

    if (!flexible.empty()) {
        // When the fixed children and gaps use up everything, the share is 0 rather than negative.
        // The division needs the non-empty check above.
        const double share =
            at_least_zero(*main - fixed_total - gaps) / static_cast<double>(flexible.size());
        for (std::size_t i : flexible) {
            // A spacer takes its share without being measured and has no cross extent. Other
            // children may answer with something else than the share, and the difference is not
            // divided among the rest.
            out.sizes[i] = is_spacer[i] ? detail::size_along(axis, share, 0.0)
                                        : children.measure_child(
                                              ids[i], detail::proposal_along(axis, share, cross));
        }
    }
    return out;
}

// Gaps are counted for every entry, including spacers that collapsed to zero.
double main_sum(Axis axis, const std::vector<Size>& sizes, double spacing) {
    double sum = 0.0;
    for (const Size& s : sizes) sum += main_of(axis, s);
    return sum + spacing_total(spacing, sizes.size());
}

// The ascent is the largest baseline among the children, and stays empty if none of them has one.
struct Baselines {
    std::vector<std::optional<double>> per_child;
    std::optional<double> ascent;
};

Baselines baselines_of(LayoutChildren& children, std::span<const NodeId> ids,
                       const std::vector<Size>& sizes) {
    Baselines out;
    out.per_child.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::optional<double> b =
            children.child_baseline(ids[i], sizes[i].width, sizes[i].height);
        // A missing baseline is stored too, so that the indices keep matching the ids.
        out.per_child.push_back(b);
        if (b) out.ascent = out.ascent ? max_of(*out.ascent, *b) : *b;
    }
    return out;
}

}  // namespace

std::vector<NodeId> collect_children(LayoutChildren& children, std::span<const NodeId> ids) {
    std::vector<NodeId> out;
    out.reserve(ids.size());
    collect_into(children, ids, out);
    return out;
}

// Callers must pass a list that has been through collect_children; this returns the sizes without
// the flags.
std::vector<Size> stack(LayoutChildren& children, Axis axis, double spacing,
                        std::span<const NodeId> collected, ProposedSize proposal) {
    return size_stack(children, axis, spacing, collected, proposal).sizes;
}

Size StackLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                          ProposedSize proposal) const {
    const std::vector<NodeId> collected = collect_children(children, ids);
    if (collected.empty()) return Size{};

    const StackSizing sizing = size_stack(children, axis_, spacing_, collected, proposal);
    const double sum = main_sum(axis_, sizing.sizes, spacing_);
    const std::optional<double> proposed_main = main_of(axis_, proposal);
    const std::optional<double> proposed_cross = cross_of(axis_, proposal);

    // The stack takes up the proposed length only when a child can absorb it. Proposed 300 with
    // children summing to 180, it reports 300 with a spacer and 180 without one.
    const double main = proposed_main && sizing.any_flexible ? max_of(*proposed_main, sum) : sum;

    double widest = 0.0;
    for (const Size& s : sizing.sizes) widest = max_of(widest, cross_of(axis_, s));
    widest = at_least_zero(widest);

    double cross = widest;
    // Aligned baselines can need more height than the tallest child. Heights 30 and 24 with
    // baselines 20 and 8 leave 10 and 16 below the line, so the row needs 20 + 16 = 36, not 30.
    if (axis_ == Axis::Horizontal && alignment_ == Alignment::Baseline) {
        const Baselines b = baselines_of(children, collected, sizing.sizes);
        if (b.ascent) {
            std::optional<double> deepest;
            for (std::size_t i = 0; i < collected.size(); ++i) {
                if (!b.per_child[i]) continue;
                const double below = sizing.sizes[i].height - *b.per_child[i];
                deepest = deepest ? max_of(*deepest, below) : below;
            }
            const double descent = at_least_zero(deepest.value_or(0.0));
            cross = max_of(*b.ascent + descent, widest);
        }
    }
    // This replaces the computed extent entirely, even when the proposal is smaller than the
    // widest child.
    if (proposed_cross && sizing.any_expands_cross) cross = *proposed_cross;

    return detail::size_along(axis_, main, cross);
}

// Sizing runs again with the final bounds, which may differ from what measure was offered, and the
// frames are then laid out one after another along the main axis.
void StackLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const {
    const std::vector<NodeId> collected = collect_children(children, ids);
    if (collected.empty()) return;

    const StackSizing sizing =
        size_stack(children, axis_, spacing_, collected, ProposedSize{bounds.width, bounds.height});
    const double bounds_main = main_of(axis_, bounds.size());
    const double bounds_cross = cross_of(axis_, bounds.size());
    // Half a unit of slack keeps rounding differences from counting as overflow, and a stack given
    // almost no room is not reported.
    if (bounds_main > 0.5 && main_sum(axis_, sizing.sizes, spacing_) - bounds_main > 0.5) {
        children.report_overflow();
    }

    const bool baseline_row = axis_ == Axis::Horizontal && alignment_ == Alignment::Baseline;
    Baselines b;
    if (baseline_row) b = baselines_of(children, collected, sizing.sizes);

    double offset = 0.0;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        const Size s = sizing.sizes[i];
        const double c = cross_of(axis_, s);
        // The clamp makes a child larger than the bounds start at 0 instead of at a negative
        // offset.
        const double centred = at_least_zero((bounds_cross - c) * 0.5);
        double cross_offset = 0.0;
        switch (alignment_) {
            case Alignment::Start:
                cross_offset = 0.0;
                break;
            case Alignment::Centre:
                cross_offset = centred;
                break;
            case Alignment::End:
                cross_offset = at_least_zero(bounds_cross - c);
                break;
            case Alignment::Baseline:
                // The child with the largest baseline sits at 0 and the others move down to meet
                // it: with an ascent of 20, a baseline of 8 gives an offset of 12. Columns, and
                // children without a baseline, are centred.
                cross_offset = baseline_row && b.per_child[i] && b.ascent
                                   ? *b.ascent - *b.per_child[i]
                                   : centred;
                break;
        }
        const Rect frame = axis_ == Axis::Horizontal
                               ? Rect{offset, cross_offset, s.width, s.height}
                               : Rect{cross_offset, offset, s.width, s.height};
        children.place_child(collected[i], frame);
        offset += main_of(axis_, s) + spacing_;
    }
}

// A row answers with its largest child baseline. A column uses the first child that has one, plus
// everything above it: a first child 20 high without a baseline, spacing 8 and a second child's
// baseline of 14 give 42.
std::optional<double> StackLayout::baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                            double width, double height) const {
    const std::vector<NodeId> collected = collect_children(children, ids);
    if (collected.empty()) return std::nullopt;

    const std::vector<Size> sizes =
        stack(children, axis_, spacing_, collected, ProposedSize{width, height});
    if (axis_ == Axis::Horizontal) return baselines_of(children, collected, sizes).ascent;

    double y = 0.0;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        if (const auto b = children.child_baseline(collected[i], sizes[i].width, sizes[i].height)) {
            return y + *b;
        }
        y += sizes[i].height + spacing_;
    }
    return std::nullopt;
}

}  // namespace qev_core::layout
