// The navigation container's page sizes in each layout mode.
#include "qev_core/layout/nav_layout.hpp"

#include <gtest/gtest.h>

#include "fake_children.hpp"

namespace {

using layout_test::FakeChildren;
using qev_core::NodeId;
using qev_core::ProposedSize;
using qev_core::Rect;
using qev_core::Size;
using qev_core::layout::NavLayout;
using qev_spec::LayoutMode;

// The fake children are declared before the ids because members are initialized in declaration
// order and the ids are made by calling into them.
struct Fixture {
    FakeChildren children;
    qev_core::layout::NavState state =
        qev_core::layout::new_nav_state(qev_core::layout::new_nav_page_map());
    NodeId sidebar = children.fixed({10, 10});
    NodeId content = children.fixed({10, 10});
    NodeId section = children.fixed({10, 10});

    // Each borrow is a temporary that ends with its statement, so none is still open when the
    // layout reads the state. Without a content page that cell is left as it was created.
    Fixture(LayoutMode mode, bool with_content, bool visible) {
        *state.mode->borrow_mut() = mode;
        *state.sidebar_page->borrow_mut() = sidebar;
        if (with_content) *state.content_page->borrow_mut() = content;
        *state.content_visible->borrow_mut() = visible;
    }
    // All three nodes are passed whatever the state says, so the layout has to work out each
    // node's role from the state.
    void place(double width, double height) {
        const NodeId ids[] = {sidebar, content, section};
        NavLayout(state).place(children, ids, Rect{0, 0, width, height});
    }
    // Needs the node to have been placed; the optional is dereferenced without a check.
    double width_of(NodeId id) const { return children.frame_of(id)->width; }
};

TEST(NavLayout, PageWidthsFollowTheMode) {
    struct Case {
        const char* name;
        LayoutMode mode;
        bool with_content, visible;
        double width;
        // In split mode the section gets what the other pages leave, less 1: 1000 - 240 - 300 - 1
        // = 459, or 759 when the content is hidden or absent. At 200 wide the rest would be
        // negative and is held at 0. The content column is not used in the row without a content
        // page.
        double sidebar, content, section;
    } cases[] = {
        {"split with content", LayoutMode::Split, true, true, 1000, 240, 300, 459},
        {"split, content hidden", LayoutMode::Split, true, false, 1000, 240, 300, 759},
        {"split, no content page", LayoutMode::Split, false, true, 1000, 240, 1000, 759},
        {"split, narrow window", LayoutMode::Split, true, true, 200, 240, 300, 0},
        {"stacked", LayoutMode::Stacked, true, true, 1000, 1000, 1000, 1000},
        {"tabs", LayoutMode::Tabs, true, true, 1000, 240, 300, 1000},
        {"gated tabs", LayoutMode::GatedTabs, true, true, 700, 240, 300, 700},
    };
    for (const Case& c : cases) {
        Fixture f(c.mode, c.with_content, c.visible);
        f.place(c.width, 500);
        EXPECT_EQ(f.width_of(f.sidebar), c.sidebar) << c.name;
        // A content node that is not the content page is an ordinary section page.
        EXPECT_EQ(f.width_of(f.content), c.with_content ? c.content : c.section) << c.name;
        EXPECT_EQ(f.width_of(f.section), c.section) << c.name;
        // Pages differ only in width: each starts at the origin, takes the full height and goes
        // through the unmirrored call, so the layout does not set them side by side.
        for (const auto& p : f.children.placements) {
            EXPECT_FALSE(p.mirrored) << c.name;
            EXPECT_EQ(p.frame.x, 0) << c.name;
            EXPECT_EQ(p.frame.y, 0) << c.name;
            EXPECT_EQ(p.frame.height, 500) << c.name;
        }
    }
}

// A size in the page map replaces the computed one on both axes, for the sidebar as well as for a
// section, and regardless of the 1000 by 500 bounds.
TEST(NavLayout, RecordedPagesKeepTheirSizeInEveryMode) {
    for (LayoutMode mode : {LayoutMode::Split, LayoutMode::Stacked, LayoutMode::Tabs}) {
        Fixture f(mode, true, true);
        (*f.state.pages->borrow_mut())[f.section] = Size{123, 45};
        (*f.state.pages->borrow_mut())[f.sidebar] = Size{77, 88};
        f.place(1000, 500);
        EXPECT_EQ(*f.children.frame_of(f.section), (Rect{0, 0, 123, 45}));
        EXPECT_EQ(*f.children.frame_of(f.sidebar), (Rect{0, 0, 77, 88}));
    }
}

TEST(NavLayout, MeasuresTheProposalWithoutAskingChildren) {
    Fixture f(LayoutMode::Split, true, true);
    const NodeId ids[] = {f.sidebar};
    NavLayout layout(f.state);
    // Each axis falls back on its own: 480 and 640 stand in when nothing is proposed, while a
    // proposed width of 1024 is kept beside the default height.
    EXPECT_EQ(layout.measure(f.children, ids, ProposedSize::unconstrained()), (Size{480, 640}));
    EXPECT_EQ(layout.measure(f.children, ids, ProposedSize{1024.0, std::nullopt}),
              (Size{1024, 640}));
    EXPECT_TRUE(f.children.measures.empty());
}

}  // namespace
