// The scroll content layout.
#include "qev_core/layout/scroll_layout.hpp"

#include "layout_math.hpp"

namespace qev_core::layout {

using detail::max_of;

// The child gets no proposal along the scroll axis, so it can answer with its full length. A
// proposed dimension then wins over the child's answer: a vertical scroll proposed 300 by 500
// reports 500 high even when its child is 2000 high.
Size ScrollLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                           ProposedSize proposal) const {
    Size child{};
    if (!ids.empty()) {
        const ProposedSize inner = axis_ == Axis::Vertical
                                       ? ProposedSize{proposal.width, std::nullopt}
                                       : ProposedSize{std::nullopt, proposal.height};
        child = children.measure_child(ids.front(), inner);
    }
    return Size{proposal.width.value_or(child.width), proposal.height.value_or(child.height)};
}

void ScrollLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const {
    if (ids.empty()) return;
    const NodeId child = ids.front();
    Rect content{};
    if (axis_ == Axis::Vertical) {
        const Size s = children.measure_child(child, ProposedSize{bounds.width, std::nullopt});
        // The content is never shorter than the bounds: a child 200 high in bounds of 500 gets
        // 500, while one 1200 high keeps 1200.
        content = Rect{0.0, 0.0, bounds.width, max_of(s.height, bounds.height)};
    } else {
        const Size s = children.measure_child(child, ProposedSize{std::nullopt, bounds.height});
        content = Rect{0.0, 0.0, max_of(s.width, bounds.width), bounds.height};
    }
    children.place_child(child, content);
    // This passes on the content's extent, which may exceed the bounds along the scroll axis.
    children.set_fixed_size(content.width, content.height);
}

}  // namespace qev_core::layout
