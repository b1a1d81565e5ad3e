/*
 * Creates the shared state of a navigation container and sizes its children from that state. The
 * page map is made first and handed to the state, whose other cells are created with it; since
 * they are held by shared pointers, copies of the state see the same values. Each placement reads
 * the cells afresh, so a changed mode or page takes effect at the next layout pass. Children all
 * start at the origin, and only their sizes are decided here.
 */
#include "qev_core/layout/nav_layout.hpp"

#include <algorithm>

namespace qev_core::layout {

NavPageMap new_nav_page_map() {
    return std::make_shared<qev::BorrowCell<std::unordered_map<NodeId, Size>>>(
        "a navigation's page map");
}

// `pages` must not be null, because placement dereferences it for each child. The state starts
// stacked, with no sidebar or content page and with the content marked visible.
NavState new_nav_state(NavPageMap pages) {
    NavState state;
    state.pages = std::move(pages);
    state.mode = std::make_shared<qev::BorrowCell<qev_spec::LayoutMode>>(
        "a navigation's layout mode", qev_spec::LayoutMode::Stacked);
    state.sidebar_page =
        std::make_shared<qev::BorrowCell<std::optional<NodeId>>>("a navigation's sidebar page");
    state.content_page =
        std::make_shared<qev::BorrowCell<std::optional<NodeId>>>("a navigation's content page");
    state.content_visible =
        std::make_shared<qev::BorrowCell<bool>>("a navigation's content visibility", true);
    return state;
}

// Children are not measured. Each missing dimension falls back by itself: a proposed width of 300
// without a height gives 300 by 640.
Size NavLayout::measure(LayoutChildren&, std::span<const NodeId>, ProposedSize proposal) const {
    return Size{proposal.width.value_or(480.0), proposal.height.value_or(640.0)};
}

void NavLayout::place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const {
    using qev_spec::LayoutMode;
    // The values are copied out, so none of these cells is still borrowed while children are
    // placed.
    const LayoutMode mode = *state_.mode->borrow();
    const std::optional<NodeId> sidebar = *state_.sidebar_page->borrow();
    const std::optional<NodeId> content = *state_.content_page->borrow();
    const bool content_visible = *state_.content_visible->borrow();
    const double width = bounds.width;
    const double height = bounds.height;

    // The content page takes room from the section only in Split mode, and only when it is both
    // set and visible.
    const double content_share =
        mode == LayoutMode::Split && content && content_visible ? state_.content_width : 0.0;
    // The sidebar and the one-point divider take their room first.
    const double section_width = std::max(0.0, width - kSidebarWidth - content_share - 1.0);

    for (const NodeId child : ids) {
        std::optional<Size> recorded;
        {
            // The size is copied inside this block so that the map is no longer borrowed when the
            // child is placed.
            auto pages = state_.pages->borrow();
            if (auto it = pages->find(child); it != pages->end()) recorded = it->second;
        }
        const bool is_sidebar = sidebar == child;
        const bool is_content = content == child;
        // A recorded size wins over the mode, including for the sidebar and content pages.
        if (recorded) {
            children.place_child_unmirrored(child, Rect{0, 0, recorded->width, recorded->height});
            continue;
        }
        double child_width = 0;
        // Relies on the order of the enum: Tabs and the modes with higher values share this
        // branch, where ordinary pages get the full width.
        if (static_cast<uint8_t>(mode) >= static_cast<uint8_t>(LayoutMode::Tabs)) {
            child_width = is_sidebar ? kSidebarWidth : is_content ? state_.content_width : width;
        } else if (mode == LayoutMode::Stacked || is_sidebar) {
            child_width = mode == LayoutMode::Stacked ? width : kSidebarWidth;
        } else {
            // What remains are modes below Tabs other than Stacked, for children other than the
            // sidebar. The content page keeps its own width here even while hidden.
            child_width = is_content ? state_.content_width : section_width;
        }
        children.place_child_unmirrored(child, Rect{0, 0, child_width, height});
    }
}

}  // namespace qev_core::layout
