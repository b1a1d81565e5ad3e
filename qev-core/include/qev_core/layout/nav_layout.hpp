// The state and layout of a navigation container: up to three columns side
// by side (the sidebar page, the content page and the selected section's
// page). The layout only sizes the pages; the toolkit's navigation view
// positions them, so every page is placed at (0, 0).
//
// A navigation piece creates one NavState per container and keeps copies in
// its handlers and effects; the cells are shared, so the layout always reads
// what the piece last wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "qev/borrow_cell.hpp"
#include "qev_core/layout/layout.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_core::layout {

// Each page records here the size it last reported; a page listed here is
// given exactly that size.
using NavPageMap = std::shared_ptr<qev::BorrowCell<std::unordered_map<NodeId, Size>>>;

NavPageMap new_nav_page_map();

struct NavState {
    NavPageMap pages;
    std::shared_ptr<qev::BorrowCell<qev_spec::LayoutMode>> mode;
    std::shared_ptr<qev::BorrowCell<std::optional<NodeId>>> sidebar_page;
    std::shared_ptr<qev::BorrowCell<std::optional<NodeId>>> content_page;
    std::shared_ptr<qev::BorrowCell<bool>> content_visible;
    double content_width = 300.0;
};

// Stacked mode, no sidebar or content page, the content visible and 300 wide.
NavState new_nav_state(NavPageMap pages);

class NavLayout final : public Layout {
  public:
    // The fixed width of the sidebar column.
    static constexpr double kSidebarWidth = 240.0;

    explicit NavLayout(NavState state) : state_(std::move(state)) {}

    // The proposal, or 480 × 640 where it is unconstrained; children are
    // not measured.
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize proposal) const override;
    void place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const override;

  private:
    NavState state_;
};

}  // namespace qev_core::layout
