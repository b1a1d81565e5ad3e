// Node ids pack and unpack exactly, slots are reused with new versions, and
// every operation given a removed node does nothing and answers none.
#include <gtest/gtest.h>

#include "qev/panic.hpp"
#include "qev_spec/piece_kind.hpp"
#include "tree_fixture.hpp"

using qev_spec::PieceKind;

namespace tree_test {
namespace {

// A packed id is one 64-bit word with the version in the upper 32 bits and the index in the lower
// 32. Version 3 and index 7 therefore give 3 * 2^32 + 7, and unpacking that word must give the
// same pair back.
TEST(NodeIds, PackVersionAboveIndex) {
    EXPECT_EQ((NodeId{3, 7}.pack()), 0x0000000300000007ULL);
    EXPECT_EQ(NodeId::unpack(0x0000000300000007ULL), (NodeId{3, 7}));
    // All 64 bits are set, which read as a packed id would be version and index both 0xFFFFFFFF.
    EXPECT_EQ(NodeId::first_root_target, ~uint64_t{0});
    // The version alone decides whether an id is none: index 5 with version 0 is none, while index
    // 0 with version 1 is a usable id.
    EXPECT_TRUE((NodeId{0, 5}.is_none()));
    EXPECT_FALSE((NodeId{1, 0}.is_none()));
}

TEST(NodeArena, RemovedSlotIsReusedWithAHigherVersionAndTheOldIdIsDead) {
    TreeFixture f;
    const NodeId old = f.native_under(f.root);
    // The element id is set before the removal so that the search for "gone" further down proves
    // the removal also cleared the id lookup.
    f.tree.set_element_id(old, "gone");
    // Detaching removes the node for good and frees its slot. The next node created is expected to
    // take that same slot, so the test depends on the arena handing freed slots out again at once.
    f.tree.detach(old);
    const NodeId reused = f.native_under(f.root);
    EXPECT_EQ(reused.index, old.index);
    EXPECT_GT(reused.version, old.version);
    // The slot is occupied again under the same index, so only the version can tell the dead id
    // from the live one.
    EXPECT_FALSE(f.tree.is_live(old));

    // Reads of the dead id answer none, empty, 0 or false.
    EXPECT_EQ(f.tree.child_count(old), 0u);
    EXPECT_TRUE(f.tree.first_child(old).is_none());
    EXPECT_EQ(f.tree.node_kind(old), "");
    EXPECT_FALSE(f.tree.element_id_of(old));
    EXPECT_FALSE(f.tree.native_view_of(old));
    EXPECT_FALSE(f.tree.node_frame(old));
    EXPECT_FALSE(f.tree.node_value(old));
    EXPECT_FALSE(f.tree.accessibility_of(old));
    EXPECT_FALSE(f.tree.empty_accessibility(old));
    EXPECT_FALSE(f.tree.toggle_pane(old));
    // This search starts from the element id and not from a node id, so it must find neither the
    // removed node nor the slot's new occupant.
    EXPECT_TRUE(f.tree.find_by_id("gone").is_none());

    // Writes to it touch neither the new node nor the toolkit.
    f.fake.clear_log();
    f.tree.set_element_id(old, "x");
    f.tree.set_props(old,
                     qev::AnyValue::of(qev_spec::LabelUpdate(qev_spec::label_update::Text{"t"})),
                     Relayout::Yes);
    f.tree.focus(old, true);
    f.tree.fade(old, 0.5);
    f.tree.set_cursor(old, Cursor{uint8_t{3}});
    f.tree.set_toolbar(old, {});
    f.tree.close_window(old);
    f.tree.make_drag_source(old, {});
    f.tree.set_value_text(old, "v", 1);
    EXPECT_TRUE(f.fake.log().empty());
    // Had a write gone by index alone, the new occupant would now carry the element id "x" and the
    // value text "v".
    EXPECT_FALSE(f.tree.element_id_of(reused));
    EXPECT_EQ(f.tree.node_value(reused)->text, "");
}

// Reads and writes through a dead id are ignored, but linking with one panics, and the message
// tells whether the parent or the child was missing.
TEST(NodeArena, LinkingAMissingNodeIsAProgrammingError) {
    TreeFixture f;
    // The tree has handed out ids for just the root and one child, so version 9 at index 99
    // matches no node.
    const NodeId dead{9, 99};
    const NodeId child = f.native();
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The first two cases pair the missing parent with a live child, and the third pairs a live
    // parent with a missing child, so each message has one possible cause.
    for (const Case& c :
         std::vector<Case>{{[&] { f.tree.attach(dead, child); }, "attach to missing parent"},
                           {[&] { f.tree.attach_at(dead, child, 0); }, "attach to missing parent"},
                           {[&] { f.tree.attach(f.root, dead); }, "attach missing child"}}) {
        try {
            c.call();
            ADD_FAILURE() << "no panic for " << c.message;
        } catch (const qev::Panic& p) {
            EXPECT_EQ(std::string(p.what()), c.message);
        }
    }
}

TEST(NodeArena, InvalidateChainStopsAtTheBoundaryItMarks) {
    TreeFixture f;
    const NodeId list = f.native_under(f.root, piece_kind_name(PieceKind::List));
    // The fixture's shorthands create nodes with LayoutBoundary::No, so the cell is created
    // directly to make it a boundary.
    const NodeId cell = f.tree.create_node(piece_kind_name(PieceKind::ListCell), {}, nullptr, {},
                                           Realise::No, LayoutBoundary::Yes, {});
    f.tree.attach(list, cell);
    const NodeId child = f.plain_under(cell);
    // The flags are cleared by hand so that any flag seen afterwards was set by the invalidate
    // call under test.
    for (NodeId n : {list, cell, child}) f.tree.lookup(n)->needs_layout = false;
    // One cached measurement on each side of the boundary shows where the clearing stops: the
    // cell's must go and the list's must stay.
    f.tree.lookup(list)->measure_cache.push_back({1, 1, 5, 5});
    f.tree.lookup(cell)->measure_cache.push_back({1, 1, 5, 5});

    f.tree.invalidate(child);
    EXPECT_TRUE(f.tree.lookup(child)->needs_layout);
    // The walk goes from child to cell and ends there. The boundary itself is marked and loses its
    // cache, but the list above it is left as it was.
    EXPECT_TRUE(f.tree.lookup(cell)->needs_layout);
    EXPECT_TRUE(f.tree.lookup(cell)->measure_cache.empty());
    EXPECT_FALSE(f.tree.lookup(list)->needs_layout);
    EXPECT_EQ(f.tree.lookup(list)->measure_cache.size(), 1u);
    EXPECT_TRUE(f.tree.needs_layout());
}

TEST(NodeArena, AnimationOverridesAreCountedAndAClearedOneIsNotInForce) {
    TreeFixture f;
    const NodeId parent = f.plain_under(f.root);
    const NodeId child = f.native_under(parent);
    const AnimationSetting spring{7, {}};
    f.tree.set_animation(parent, spring);
    f.tree.set_animation(parent, spring);  // present -> present: no second count
    EXPECT_EQ(f.tree.animation_overrides(), 1u);
    // The child has no setting of its own, so the answer comes from its parent.
    EXPECT_EQ(f.tree.animation_in_force(child), spring);
    f.tree.set_animation(parent, std::nullopt);
    EXPECT_EQ(f.tree.animation_overrides(), 0u);
    EXPECT_EQ(f.tree.animation_in_force(child), std::nullopt);

    // The override is set again so that the removal has one to drop. If detach left the count
    // alone, it would stay at 1 with no node behind it.
    f.tree.set_animation(parent, spring);
    f.tree.detach(parent);
    EXPECT_EQ(f.tree.animation_overrides(), 0u) << "removing the node drops its override";
}

TEST(NodeArena, LayoutHintsMergeAndTheStickyFlagNeverClears) {
    TreeFixture f;
    const NodeId n = f.plain_under(f.root);
    LayoutAttributes given;
    // Neither call below carries expand_width, so it must come through both merges unchanged.
    given.expand_width = 1;
    f.tree.lookup(n)->layout_attributes = given;

    f.tree.set_layout_attributes(n, pack_layout_hints(1, 4, 9, 0xFF, true));
    // The zeros leave the earlier 1 and 4 in place, 0xFF leaves the earlier 9, and 3 fills the
    // place that the first call had passed as 0xFF. The false does not clear the flag set by the
    // first call.
    f.tree.set_layout_attributes(n, pack_layout_hints(0, 0, 0xFF, 3, false));
    const LayoutAttributes a = f.tree.lookup(n)->layout_attributes;
    // The first four bytes are the merged hints 1, 4, 9 and 3. The two ones after them are the
    // sticky flag and the expand_width given at the start.
    EXPECT_EQ(a.bytes(), (std::array<uint8_t, 10>{1, 4, 9, 3, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tree_test
