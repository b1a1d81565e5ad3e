// Decorators: fold order, which node the node-less decorators act on, the
// frame's boundary, the axes an expand fills, the sides of a padding, the
// computed background, the handler decorator and the tap action.
#include <gtest/gtest.h>

#include "qev_pieces/leaves.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_kind.hpp"

using qev_spec::PieceKind;

namespace pieces_test {
namespace {

using namespace qev_pieces;
namespace ev = qev_core::tree::events;
namespace layout = qev_core::layout;

class DecoratorTest : public PieceTest {
  protected:
    // The kinds from `node` down its first-child chain.
    std::vector<std::string> chain(NodeId node) {
        std::vector<std::string> out;
        // A dead id ends the walk before any lookup, so calling this on a node that is not live
        // gives an empty list.
        while (qev_core::tree::is_live(node)) {
            out.push_back(kind_of(node));
            const auto kids = children_of(node);
            if (kids.empty()) break;
            node = kids.front();
        }
        return out;
    }
    std::optional<std::string> id_of(NodeId node) { return qev_core::tree::element_id_of(node); }
    template <class L>
    const L* layout_of(NodeId node) {
        // The cast gives null when the node carries another kind of layout, so callers assert
        // before they dereference. The node must be live, since the lookup result is not checked,
        // and the raw pointer outlives this call while the node keeps owning the layout.
        return qev_core::tree::with_tree(
            [&](NativeTree& t) { return dynamic_cast<const L*>(t.lookup(node)->layout.get()); });
    }
};

TEST_F(DecoratorTest, TheFirstDecoratorAddedIsTheInnermostNode) {
    // Each decorator wraps what was built before it: the padding goes round the label, the
    // background round the padding, and the rounded container, called last, becomes the node that
    // build answers and the root's child.
    const NodeId outer = build(Label("x").padding(4).background(Rgba{0, 0, 1, 1}).container(12));
    EXPECT_EQ(children_of(root), std::vector<NodeId>{outer});
    const std::string container(piece_kind_name(PieceKind::Container));
    EXPECT_EQ(chain(outer),
              (std::vector<std::string>{container, container, std::string(qev_spec::kLayoutKind),
                                        std::string(piece_kind_name(PieceKind::Label))}));
    // The two containers stay separate nodes. The outer one holds the radius and the clip but no
    // surface, and its child holds the surface but no clip.
    const auto rounded = props_of<qev_spec::ContainerProps>(outer);
    EXPECT_EQ(rounded.corner_radius, 12.0);
    EXPECT_TRUE(rounded.clip);
    EXPECT_FALSE(rounded.surface.has_value());
    const auto coloured = props_of<qev_spec::ContainerProps>(children_of(outer).front());
    EXPECT_EQ(coloured.surface, (Rgba{0, 0, 1, 1}));
    EXPECT_FALSE(coloured.clip);
}

TEST_F(DecoratorTest, NodeLessDecoratorsActOnTheIdTheirInnerBuildAnswered) {
    // The padding adds a node and build answers the outermost one, so an id given after it names
    // the padding and not the label.
    const NodeId padded = build(Label("none").padding(14).id("search-none"));
    EXPECT_EQ(kind_of(padded), qev_spec::kLayoutKind);
    EXPECT_EQ(id_of(padded), "search-none");

    // With the order turned round, the id is set on the label before the padding exists, and the
    // padding node has no id of its own.
    const NodeId inner_named = build(Label("x").id("inner").padding(2));
    EXPECT_EQ(id_of(inner_named), std::nullopt);
    EXPECT_EQ(id_of(children_of(inner_named).front()), "inner");

    // An id adds no node, so both calls reach the label itself and the second overwrites the
    // first.
    const NodeId twice = build(Label("y").id("first").id("second"));
    EXPECT_EQ(kind_of(twice), piece_kind_name(PieceKind::Label));
    EXPECT_EQ(id_of(twice), "second") << "the outer id is applied last";
}

TEST_F(DecoratorTest, AFrameWithBothSidesSetIsAMeasureBoundary) {
    const NodeId both = build(Label("a").frame(10.0, 20.0));
    // With the height left open the frame still depends on its label for that side, so one fixed
    // side is not enough to stop layout there.
    const NodeId width_only = build(Label("b").frame(10.0, std::nullopt));
    qev_core::tree::with_tree([&](NativeTree& t) {
        EXPECT_TRUE(t.lookup(both)->layout_boundary);
        EXPECT_FALSE(t.lookup(width_only)->layout_boundary);
    });
}

TEST_F(DecoratorTest, AnExpandNodeIsFlexibleAlongTheAxesItFills) {
    struct Case {
        Expand axes;
        bool width, height;
    };
    for (const Case c : {Case{Expand::Both, true, true}, Case{Expand::Width, true, false},
                         Case{Expand::Height, false, true}, Case{Expand::None, false, false}}) {
        const NodeId node = build(Label("x").expand(c.axes));
        const qev_core::LayoutAttributes a = qev_core::tree::with_tree(
            [&](NativeTree& t) { return t.lookup(node)->layout_attributes; });
        // The axes are recorded twice, as flags in the node's attributes and in its own layout
        // object, and the two must agree. A failure prints both booleans, so 10 means the
        // width-only case.
        EXPECT_EQ(a.expand_width, c.width ? 1 : 0) << c.width << c.height;
        EXPECT_EQ(a.expand_height, c.height ? 1 : 0) << c.width << c.height;
        // An expanding node must not be counted as a spacer, even though both take up free room.
        EXPECT_EQ(a.spacer, 0);
        const auto* fill = layout_of<layout::ExpandLayout>(node);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->fill_width(), c.width) << c.width << c.height;
        EXPECT_EQ(fill->fill_height(), c.height) << c.width << c.height;
    }
}

TEST_F(DecoratorTest, PaddingSidesReachTheLayoutAsNamed) {
    using layout::Insets;
    struct Case {
        const char* name;
        NodeId node;
        Insets sides;
    };
    // Insets run top, leading, bottom, trailing, and sides left out of a designated padding are 0.
    // In the two-number form the vertical value comes first, so padding(6, 7) gives 6 at top and
    // bottom and 7 at both sides.
    const Case cases[] = {
        {"designated",
         build(Label("x").padding({.top = 1, .leading = 2, .bottom = 3, .trailing = 4})),
         {1, 2, 3, 4}},
        {"designated, sides left out",
         build(Label("x").padding({.leading = 14, .bottom = 4})),
         {0, 14, 4, 0}},
        {"all", build(Label("x").padding(5)), {5, 5, 5, 5}},
        {"vertical, horizontal", build(Label("x").padding(6, 7)), {6, 7, 6, 7}},
    };
    for (const Case& c : cases) {
        const auto* padding = layout_of<layout::PaddingLayout>(c.node);
        ASSERT_NE(padding, nullptr) << c.name;
        EXPECT_EQ(padding->insets(), c.sides) << c.name;
    }
}

TEST_F(DecoratorTest, AComputedBackgroundIsSentOnceMoreAtBuildAndThenOnlyOnChange) {
    const auto tick = qev_reactive::Signal<int>::create(0);
    const auto blue = qev_reactive::Signal<double>::create(1.0);
    build(Label("x").background(ColourSource([=] {
        // The value is thrown away: reading it only subscribes the closure, so that a new tick
        // runs it again with an unchanged colour.
        tick.get();
        return Rgba{0, 0, blue.get(), 1};
    })));
    tick.set(1);
    // This run computes 0,0,1,1 again, equal to what was last sent, so it adds nothing. Flushing
    // before the next write keeps the two changes in separate runs.
    qev_reactive::flush_effects();
    blue.set(0.5);
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_whats(),
              (std::vector<std::string>{"background=0,0,1,1", "background=0,0,0.5,1"}));
}

TEST_F(DecoratorTest, TheHandlerDecoratorTurnsOnTapAndRunsUnderItsOwner) {
    std::vector<std::size_t> kinds;
    const NodeId n = build(Label("x").on_event(
        [&](const qev_core::tree::NodeEvent& e) { kinds.push_back(e.index()); }));
    // No tap was asked for by name; attaching an event handler is enough to install gestures, and
    // it does so once.
    EXPECT_EQ(fake.calls("install_gestures").size(), 1u);
    post(n, ev::Tap{1, 2});
    // The node still receives the second tap after this, but the handler belonged to the page and
    // no longer runs, which leaves one entry.
    qev_reactive::dispose_owner(page);
    post(n, ev::Tap{3, 4});
    // The number is the position of Tap among the alternatives of NodeEvent, so it shifts if
    // alternatives before Tap are added or removed.
    EXPECT_EQ(kinds, std::vector<std::size_t>{12});
}

TEST_F(DecoratorTest, ATapActionRunsOnTapsAloneAndTurnsOnTheTapGesture) {
    int taps = 0;
    const NodeId n = build(Label("x").on_tap([&] { ++taps; }));
    EXPECT_EQ(fake.calls("install_gestures").size(), 1u);
    post(n, ev::Tap{1, 2});
    // Hover and Clicked reach the same node but do not count, so four events give two taps.
    post(n, ev::Hover{1, 2});
    post(n, ev::Clicked{});
    post(n, ev::Tap{3, 4});
    EXPECT_EQ(taps, 2);
}

}  // namespace
}  // namespace pieces_test
