// The tree is reached only through accessors that borrow it for one
// operation; events queued meanwhile are delivered after the release and
// before the accessor returns.
#include <thread>

#include "pump_fixture.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/panic_text.hpp"
#include "tree/tree_state.hpp"

using qev_spec::PieceKind;

namespace pump_test {
namespace {

using qev_test::panic_text;

TEST(TreeAccess, BeforeInstallEveryAccessorFailsAndATolerantOneAnswersNone) {
    // A fresh thread has a fresh core state.
    std::thread([] {
        // Both the accessor itself and a mount, which reaches the tree through one, must give this
        // exact text. The whole string is compared, so a different panic on the same path would
        // not pass for this one.
        EXPECT_EQ(panic_text([] { with_tree([](NativeTree& t) { return t.first_root(); }); }),
                  "qev: no tree installed on this thread");
        EXPECT_EQ(panic_text([] {
                      mount_leaf(NodeId{1, 0}, piece_kind_name(PieceKind::Label), {}, {});
                  }),
                  "qev: no tree installed on this thread");
        // The tolerant accessor wraps the operation's result in an optional, so a missing tree
        // shows up as an empty optional and is not mistaken for a node id.
        EXPECT_FALSE(try_with_tree([](NativeTree& t) { return t.first_root(); }).has_value());
        EXPECT_FALSE(tree_installed());
        // Equal addresses show that repeated calls return the same record. Queue flags, drain
        // depth and the focused node are kept in it, so a copy per call would lose them.
        EXPECT_EQ(&core_state(), &core_state()) << "one record per thread";
    }).join();
}

TEST_F(PumpTest, AThrowingOperationLeavesTheTreeFree) {
    // The panic travels out through the accessor, which has to give up its borrow while unwinding.
    // If it did not, both checks below would fail as borrow conflicts.
    EXPECT_THROW(with_tree([](NativeTree&) { qev::panic("inside"); }), qev::Panic);
    EXPECT_TRUE(tree_installed());
    EXPECT_TRUE(with_tree([&](NativeTree& t) { return t.is_live(root); }));
}

TEST_F(PumpTest, ReenteringTheTreeFromInsideAnOperationIsABorrowConflict) {
    // The inner accessor panics while the outer one holds the tree, and the panic then unwinds
    // through the outer one too. The next two lines start fresh borrows, so they also depend on
    // that release.
    EXPECT_THROW(with_tree([](NativeTree&) { with_tree([](NativeTree&) {}); }), qev::Panic);
    // Even asking whether a tree is installed needs a free tree, so it conflicts here instead of
    // answering true.
    EXPECT_THROW(with_tree([](NativeTree&) { tree_installed(); }), qev::Panic);
    // For an operation that returns nothing, the tolerant accessor answers with a bool. False
    // means the tree was busy, and the outer strict borrow finishes normally and hands that bool
    // out.
    EXPECT_TRUE(with_tree([](NativeTree&) { return try_with_tree([](NativeTree&) {}); }) == false);
}

TEST_F(PumpTest, EventsPostedInsideAnOperationArriveInOrderBeforeTheAccessorReturns) {
    const NodeId a = leaf("A");
    record(a);
    // The fake posts these while it runs the named toolkit call, which happens inside the borrow
    // taken further down. Two entries for the same call are posted in the order they were
    // scripted.
    fake->post_during("focus_widget", a.pack(), events::TextChanged{"one"});
    fake->post_during("focus_widget", a.pack(), events::TextChanged{"two"});
    // Starts as true, so the final check fails both when the tolerant accessor got in and when the
    // toolkit callback was never reached.
    bool tolerant_ran = true;
    fake->during("focus_widget", [&] {
        tolerant_ran = try_with_tree([](NativeTree&) {});
        EXPECT_TRUE(seen.empty()) << "nothing is delivered while the tree is borrowed";
    });
    // Read after the leaf is mounted and its handler added, so that pump runs caused by the setup
    // are not counted. Only the difference across the one borrow matters.
    const uint64_t drains = drain_count();

    with_tree([&](NativeTree& t) { t.focus(a, true); });
    EXPECT_EQ(seen, (std::vector<std::string>{"A:text=one", "A:text=two"}));
    EXPECT_EQ(drain_count(), drains + 1) << "one pump run for everything queued in one borrow";
    EXPECT_FALSE(tolerant_ran);
    // A flag still set here would mean that events were left waiting for a later accessor to
    // deliver.
    EXPECT_FALSE(core_state().redrain);
}

TEST_F(PumpTest, AMountDeliversWhatTheCreationPostedBeforeAttaching) {
    std::vector<std::size_t> children_seen;
    add_node_handler(root, [&](const NodeEvent&) {
        // The handler borrows the tree again, which works only because events are delivered once
        // the mount's own borrow has ended.
        children_seen.push_back(with_tree([&](NativeTree& t) { return t.child_count(root); }));
    });
    fake->post_during("build_widget", root.pack(), events::Clicked{});

    const NodeId made = mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {});
    // Exactly one entry, with value 0: the click arrived once, when the new node existed but was
    // not yet a child of the root. Creating and attaching in a single borrow would delay the
    // delivery and record 1 instead.
    EXPECT_EQ(children_seen, (std::vector<std::size_t>{0}));
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.first_child(root); }), made);
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.node_kind(made); }),
              piece_kind_name(PieceKind::Label));
}

TEST_F(PumpTest, RowOwnersOfARemovedListAreDisposedAfterTheRelease) {
    const NodeId list = mount_leaf(root, piece_kind_name(PieceKind::List), {}, {});
    // The cell is created without a parent. The list knows it only through the row entry added
    // below.
    const NodeId cell = with_tree([](NativeTree& t) {
        return t.create_node(piece_kind_name(PieceKind::ListCell), {}, nullptr, {}, Realise::Yes,
                             LayoutBoundary::Yes, {});
    });
    const OwnerKey owner = qev_reactive::create_child_owner();
    bool cleaned_with_tree_free = false;
    // The cleanup tries to enter the tree itself. If the owner were disposed while the detach
    // still held the borrow, the tolerant accessor would answer false and the flag would stay
    // false.
    qev_reactive::on_cleanup(owner,
                             [&] { cleaned_with_tree_free = try_with_tree([](NativeTree&) {}); });
    // Writes the row straight into the list's model, tying key, cell and owner together as one
    // row.
    with_tree([&](NativeTree& t) {
        qev_core::tree::TreeState::list_models(t)[list].rows.push_back(
            RowEntry{.key = 1, .cell = cell, .owner = owner});
    });

    // Detaching happens inside the borrow, but the owners of the removed rows may run arbitrary
    // cleanups, so their disposal has to wait for the release. It is still done by the time this
    // call returns.
    with_tree([&](NativeTree& t) { t.detach(list); });
    EXPECT_FALSE(qev_reactive::owner_is_alive(owner));
    EXPECT_TRUE(cleaned_with_tree_free);
    // The cell was never attached as a child of the list, yet it goes with it, because removal
    // also follows the rows of the list model.
    EXPECT_FALSE(with_tree([&](NativeTree& t) { return t.is_live(cell); }));
}

TEST_F(PumpTest, SmallOperationsReadAndWriteThroughTheTree) {
    const NodeId field = mount_leaf(root, piece_kind_name(PieceKind::TextField), {}, {});
    const NodeId label = leaf("L");
    // The name has to be stored before the handler is added, since record copies it at that
    // moment. For the label, leaf has already done so.
    names[field.pack()] = "F";
    record(field);
    record(label);
    set_text(field, "typed");
    // A label takes no pushed text: its value keeps an empty text, and node_text below answers
    // nullopt for it, not an empty string.
    set_text(label, "ignored");
    EXPECT_EQ(seen, std::vector<std::string>{}) << "pushing a text is not typing";
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.node_value(field)->text; }), "typed");
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.node_value(label)->text; }), "");
    EXPECT_EQ(node_text(field), std::optional<std::string>("typed"));
    EXPECT_EQ(node_text(label), std::nullopt);

    // A node with no children has its content bottom at 0. The holder further down gives the same
    // answer for a different reason.
    EXPECT_EQ(content_bottom(label), 0.0);
    with_tree([&](NativeTree& t) { t.lookup(label)->frame = Rect{0, 10, 5, 20}; });
    const NodeId holder = mount_layout(root, nullptr, {}, LayoutBoundary::No);
    mount_leaf(holder, piece_kind_name(PieceKind::Label), {}, {});
    EXPECT_EQ(content_bottom(holder), 0.0) << "a first child without a frame";

    with_tree([&](NativeTree& t) { t.set_element_id(label, "lbl"); });
    EXPECT_EQ(find_by_id("lbl"), label);
    // The overload taking several ids finds the node although "other" matches nothing.
    EXPECT_EQ(find_by_id(std::vector<std::string>{"lbl", "other"}), label);
    EXPECT_EQ(find_by_id("nope"), NodeId{}) << "version 0 for none";
    // An empty list of ids is a caller's mistake and panics, unlike an unknown id, which is an
    // ordinary miss.
    EXPECT_THROW(find_by_id(std::vector<std::string>{}), qev::Panic);
    EXPECT_EQ(piece_ops::lookup(piece_kind_name(PieceKind::List), "scroll"), std::nullopt);
}

}  // namespace
}  // namespace pump_test

namespace pump_test {
namespace {

// A piece whose build mounts one leaf, or fails; it counts its destructions.
struct CountedPiece {
    // Null once the piece has been moved from; the destructor then counts nothing.
    int* destroyed;
    bool fail = false;
    CountedPiece(int* d, bool f) : destroyed(d), fail(f) {}
    // Clearing the source's pointer makes each piece count once, however often a vector or a
    // builder moves it on. Declaring this constructor also removes the implicit copy, so a piece
    // cannot be counted twice through a copy.
    CountedPiece(CountedPiece&& o) noexcept
        : destroyed(std::exchange(o.destroyed, nullptr)), fail(o.fail) {}
    ~CountedPiece() {
        if (destroyed) ++*destroyed;
    }
    // Callable only on an rvalue, so a caller has to give the piece up in order to build it.
    NodeId build(NodeId parent) && {
        // Fails before mounting, so a failing piece adds no node of its own.
        if (fail) qev::panic("build failed");
        return mount_leaf(parent, piece_kind_name(PieceKind::Label), {}, {});
    }
};

TEST_F(PumpTest, BuildingPiecesConsumesThemAlsoWhenABuildFails) {
    int destroyed = 0;
    const NodeId built = build_piece(CountedPiece(&destroyed, false), root);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.first_child(root); }), built);

    std::vector<CountedPiece> pieces;
    pieces.emplace_back(&destroyed, false);
    pieces.emplace_back(&destroyed, true);
    pieces.emplace_back(&destroyed, false);
    // Counting restarts once the vector is filled, so the total below covers just these three
    // pieces.
    destroyed = 0;
    // The first piece builds, the second panics and the third is never reached.
    EXPECT_THROW(build_pieces(std::move(pieces), root), qev::Panic);
    EXPECT_EQ(destroyed, 3) << "built, failed and unbuilt pieces are all released";
    // Two children: the leaf from build_piece above and the one from the first of the three
    // pieces. Nodes mounted before a failure are not rolled back.
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.child_count(root); }), 2u);
}

}  // namespace
}  // namespace pump_test
