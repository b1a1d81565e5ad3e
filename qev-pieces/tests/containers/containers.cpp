// Containers: adaptive grids, grid spacing, page sections, scroll requests,
// form rows and form sections.
#include "qev_pieces/containers.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "qev_core/layout/grid_layout.hpp"
#include "qev_core/layout/stack_layout.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/test_queue.hpp"

using qev_spec::PieceKind;

namespace pieces_test {
namespace {

using namespace qev_pieces;
namespace layout = qev_core::layout;
using qev_core::ambient::WidthClass;

// The helpers look inside the tree at a node's layout. They expect a mounted node, since the
// lookup result is used without a test. The layout pointers belong to the tree and are valid while
// the node keeps its layout.
class ContainerTest : public PieceTest {
  protected:
    // Gives null when the node has some other layout, so a result that may be null needs a test
    // before it is used.
    const layout::StackLayout* stack_of(NodeId node) {
        return qev_core::tree::with_tree([&](NativeTree& t) {
            return dynamic_cast<const layout::StackLayout*>(t.lookup(node)->layout.get());
        });
    }
    const layout::GridLayout* grid_of(NodeId node) {
        return qev_core::tree::with_tree([&](NativeTree& t) {
            return dynamic_cast<const layout::GridLayout*>(t.lookup(node)->layout.get());
        });
    }
    // Returns a copy, unlike the two layout readers.
    qev_core::LayoutAttributes attributes_of(NodeId node) {
        return qev_core::tree::with_tree(
            [&](NativeTree& t) { return t.lookup(node)->layout_attributes; });
    }
};

TEST_F(ContainerTest, AnAdaptiveGridIsAColumnUpToItsThresholdAndARowOtherwise) {
    // This build has to come before the loop, because the loop sets a size class on the root and
    // the unknown case would be lost.
    const NodeId unknown = build(Grid::adaptive(1, 8, {Label("a"), Label("b")}));
    EXPECT_EQ(stack_of(unknown)->axis(), layout::Axis::Horizontal) << "no size class yet";
    EXPECT_EQ(children_of(unknown).size(), 2u);

    struct Case {
        WidthClass width;
        layout::Axis axis;
    };
    // The threshold is 1 throughout. Medium is the last width that still gives a column and
    // Expanded the first that gives a row, so the pair marks the boundary from both sides.
    for (const Case c : {Case{WidthClass::Compact, layout::Axis::Vertical},
                         Case{WidthClass::Medium, layout::Axis::Vertical},
                         Case{WidthClass::Expanded, layout::Axis::Horizontal},
                         Case{WidthClass::ExtraLarge, layout::Axis::Horizontal}}) {
        // The size class is set before the grid is built, and each case builds its own grid. The
        // test therefore covers the choice made at build, not a mounted grid that changes its
        // axis.
        qev_core::ambient::set_size_class(
            root, qev_core::ambient::SizeClass{1, static_cast<uint8_t>(c.width)});
        const NodeId grid = build(Grid::adaptive(1, 8, {Label("a")}));
        EXPECT_EQ(stack_of(grid)->axis(), c.axis) << static_cast<int>(c.width);
    }
}

TEST_F(ContainerTest, GridModesMountTheirLayouts) {
    // The optional lets a node with another layout compare as unequal, so a wrong layout shows up
    // as a failed check and not as a null access.
    auto grid_mode = [&](NodeId n) {
        return qev_core::tree::with_tree([&](NativeTree& t) {
            const auto* g = dynamic_cast<const layout::GridLayout*>(t.lookup(n)->layout.get());
            return g ? std::optional<layout::GridMode>(g->mode()) : std::nullopt;
        });
    };
    EXPECT_EQ(grid_mode(build(Grid(GridMode::Flow, {Label("a")}))), layout::GridMode::Flow);
    // The names differ between the two levels: a piece in Columns mode is laid out by a grid in
    // Adaptive mode.
    EXPECT_EQ(grid_mode(build(Grid(GridMode::Columns, {Label("a")}))), layout::GridMode::Adaptive);

    // A scrolling row is two nodes: the outer one is the scroll widget and its first child the
    // horizontal stack that holds the labels. The expanding width belongs to the outer node.
    const NodeId strip = build(Grid(GridMode::ScrollRow, {Label("a"), Label("b")}));
    EXPECT_EQ(kind_of(strip), piece_kind_name(PieceKind::Scroll));
    const NodeId row = children_of(strip).front();
    EXPECT_EQ(stack_of(row)->axis(), layout::Axis::Horizontal);
    EXPECT_EQ(children_of(row).size(), 2u);
    EXPECT_EQ(attributes_of(strip).expand_width, 1);
}

TEST_F(ContainerTest, GridSpacingGivenWhereTheGridIsMadeReachesItsLayout) {
    struct Case {
        const char* name;
        NodeId node;
        double row, column;
    };
    // Row and column spacing differ in each case, so swapped values would fail. The first case
    // gives them to the factory, the second through spacing().
    const Case cases[] = {
        {"flow", build(Grid::flow(8, 12, {Label("a"), Label("b")})), 8, 12},
        {"columns", build(Grid(GridMode::Columns, {Label("a")}).spacing(3, 5)), 3, 5},
    };
    for (const Case& c : cases) {
        const auto* grid = grid_of(c.node);
        // A fatal check, because the next lines read through the pointer.
        ASSERT_NE(grid, nullptr) << c.name;
        EXPECT_EQ(grid->row_spacing(), c.row) << c.name;
        EXPECT_EQ(grid->column_spacing(), c.column) << c.name;
    }
    // These two checks rely on the flow grid being the first case.
    EXPECT_EQ(grid_of(cases[0].node)->mode(), layout::GridMode::Flow);
    EXPECT_EQ(children_of(cases[0].node).size(), 2u);
    // The values 3 and 5 show which one a single row uses: 5, the gap between columns, since a row
    // has no gap between rows.
    EXPECT_EQ(stack_of(build(Grid(GridMode::Inline, {Label("a")}).spacing(3, 5)))->spacing(), 5.0)
        << "a row is spaced by the column spacing";
}

TEST_F(ContainerTest, ATitledPageSectionIsATitleAboveAPaddedCard) {
    // The expected tree is a stack with the title first and the card second; inside the card come
    // a padding node, a column and then the body label. The checks below go down it one level at a
    // time.
    const NodeId section = build(PageSection({Label("body")}).title(qev_pieces::tr("x-title")));
    EXPECT_EQ(stack_of(section)->spacing(), 6.0);
    const auto parts = children_of(section);
    // Fatal, because parts[0] and parts[1] are read next.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(std::to_underlying(props_of<qev_spec::LabelProps>(parts[0]).font.preset), 8u);

    const NodeId card = parts[1];
    const auto props = props_of<qev_spec::ContainerProps>(card);
    EXPECT_TRUE(props.card && props.clip);
    EXPECT_EQ(props.corner_radius, 10.0);
    EXPECT_EQ(attributes_of(card).expand_width, 1);
    const NodeId padding = children_of(card).front();
    // The padding is a plain layout node, so it has no widget props to read and is recognised by
    // its kind.
    EXPECT_EQ(kind_of(padding), qev_spec::kLayoutKind);
    const NodeId column = children_of(padding).front();
    EXPECT_EQ(stack_of(column)->spacing(), 10.0);
    EXPECT_EQ(kind_of(children_of(column).front()), piece_kind_name(PieceKind::Label));

    // Without a title there is no outer stack: the node that build returns is the card itself.
    const NodeId untitled = build(PageSection({Label("b")}));
    EXPECT_TRUE(props_of<qev_spec::ContainerProps>(untitled).card) << "just the card";
}

TEST_F(ContainerTest, EachScrollRequestPostsOneRevealAndIsCleared) {
    // The queue is created before the piece so that anything posted during the build is counted
    // too.
    qev_test::TestQueue queue;
    const ScrollRequest request = ScrollRequest::create(qev_core::tree::ScrollEdge::Bottom);
    const NodeId scroll = build(Scroll(Label("long")).with_request(request));
    // The request was made with Bottom already in it, so a build that acted on it would have
    // posted here.
    EXPECT_EQ(queue.posted(), 0u) << "a request present at build is not acted on";
    EXPECT_TRUE(qev_core::tree::with_tree(
        [&](NativeTree& t) { return t.lookup(scroll)->layout_boundary; }));

    // Both rounds ask for the same target. The second counts just as the first does because the
    // request was cleared in between.
    for (int i = 0; i < 2; ++i) {
        request.set(qev_core::tree::ScrollTarget(qev_core::tree::ScrollEdge::Top));
        // The request is handled in an effect, so it has to be flushed before the clearing can be
        // seen.
        qev_reactive::flush_effects();
        EXPECT_EQ(request.get_untracked(), std::nullopt);
    }
    // Two requests give two jobs: one reveal each, with nothing extra from the build or from the
    // clearing.
    EXPECT_EQ(queue.run_ready(), 2u);
}

TEST_F(ContainerTest, FormRowsFindTheGroupOfTheirFormScope) {
    std::shared_ptr<FormRowGroup> first_group;
    NodeId a, b, outside;
    // The rows are built by hand under the page owner, because form_scope has to surround the two
    // builds and the fixture's build takes one piece at a time.
    qev_reactive::with_owner(page, [&] {
        form_scope([&] {
            a = FormRow("Name", Label("x")).build(root);
            b = FormRow("Genre", Label("y")).build(root);
        });
        outside = FormRow("Other", Label("z")).build(root);
    });
    auto group_of = [&](NodeId n) {
        return qev_core::tree::with_tree([&](NativeTree& t) {
            return dynamic_cast<const FormRowLayout*>(t.lookup(n)->layout.get())->group();
        });
    };
    // The null check is needed next to the comparison: two rows without a group would also compare
    // equal.
    EXPECT_NE(group_of(a), nullptr);
    EXPECT_EQ(group_of(a), group_of(b));
    EXPECT_EQ(group_of(outside), nullptr);
    // A row has two children, its label and its content.
    EXPECT_EQ(children_of(a).size(), 2u);
}

TEST_F(ContainerTest, AFormSectionsRowsShareALabelColumnOfTheirOwn) {
    auto group_of = [&](NodeId n) {
        return qev_core::tree::with_tree([&](NativeTree& t) {
            // Null here can mean another layout or a row without a group, so the tests below first
            // check that a group is there.
            const auto* row = dynamic_cast<const FormRowLayout*>(t.lookup(n)->layout.get());
            return row != nullptr ? row->group() : nullptr;
        });
    };
    // The rows sit in the card's padded column.
    auto rows_of_card = [&](NodeId card) {
        // Three steps down: the card's padding, the padding's column, and the column's children,
        // which are the rows.
        return children_of(children_of(children_of(card).front()).front());
    };
    NodeId titled, untitled;
    // No form_scope is opened around these sections, so a group found on a row comes from its
    // section.
    qev_reactive::with_owner(page, [&] {
        titled = FormSection({FormRow("Name", Label("x")), FormRow("Genre", Label("y"))})
                     .title(qev_pieces::tr("x-title"))
                     .build(root);
        untitled = FormSection({FormRow("Codec", Label("z"))}).build(root);
    });
    const auto parts = children_of(titled);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(std::to_underlying(props_of<qev_spec::LabelProps>(parts[0]).font.preset), 8u);
    // In the titled section the card is the second part; the untitled section below is the card
    // itself and is passed in directly.
    const auto rows = rows_of_card(parts[1]);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(group_of(rows[0]), nullptr);
    EXPECT_EQ(group_of(rows[0]), group_of(rows[1]));

    EXPECT_TRUE(props_of<qev_spec::ContainerProps>(untitled).card) << "no title: just the card";
    const auto other = rows_of_card(untitled);
    ASSERT_EQ(other.size(), 1u);
    // Checked for null before the comparison, since a missing group would also differ from the
    // first section's and pass unnoticed.
    EXPECT_NE(group_of(other[0]), nullptr);
    EXPECT_NE(group_of(other[0]), group_of(rows[0])) << "each section lines up its own rows";
}

}  // namespace
}  // namespace pieces_test
