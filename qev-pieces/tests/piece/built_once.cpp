// `Piece`: copies share one body that builds once, the held piece is released
// when its build returns or fails whatever copies remain, and a list written
// `{a, b, c}` builds in order and releases what it did not build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qev/panic.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/panic_text.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_spec::PieceKind;

// A label that can fail its build; a weak pointer to `token` expires once the
// piece is released.
struct TracedPiece {
    // Moves along with the piece, leaving the body inside the `Piece` as its sole owner.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::string text;
    bool fail = false;
    NodeId build(NodeId parent) && {
        // Fails before the label is built, so a failing piece adds no node.
        if (fail) qev::panic("build failed");
        return Label(text).build(parent);
    }
};

class PieceValueTest : public PieceTest {};

TEST_F(PieceValueTest, ABodyBuildsOnceThroughAnyOfItsCopies) {
    // Takes the piece by value: passing `first` makes another copy of the same body, while passing
    // `std::move(moved)` hands over an already emptied one.
    const auto panic_of = [&](Piece piece) {
        return qev_test::panic_text([&] { build(std::move(piece)); });
    };
    const Piece first = Label("x");
    // Builds a temporary copy, which uses up the body that `first` still refers to.
    build(Piece(first));
    Piece moved = Label("y");
    const Piece taker = std::move(moved);
    EXPECT_EQ(panic_of(first),
              "qev_pieces: a Piece was built twice (its copies share one body, built once)");
    EXPECT_EQ(panic_of(std::move(moved)), "qev_pieces: built a moved-from Piece");
    EXPECT_EQ(children_of(root).size(), 1u) << "only the first build mounted a node";
}

TEST_F(PieceValueTest, TheHeldPieceIsReleasedWhenItsBuildReturnsOrFailsWhileCopiesRemain) {
    for (const bool fail : {false, true}) {
        TracedPiece traced{.text = "t", .fail = fail};
        const std::weak_ptr<int> alive = traced.token;
        // The move matters: a copy would leave `traced` holding the token, and the weak pointer
        // could not expire.
        const Piece piece = std::move(traced);
        // Stays in scope past the check, so the release cannot be due to the last copy going away.
        const Piece kept = piece;
        if (fail)
            EXPECT_THROW(build(piece), qev::Panic);
        else
            build(piece);
        EXPECT_TRUE(alive.expired()) << "fail=" << fail;
    }
}

TEST_F(PieceValueTest, ChildrenBuildInListedOrderAndAFailureReleasesTheRest) {
    const NodeId column = build(Container::column(0.0, {Label("a"), Label("b"), Label("c")}));
    std::vector<std::string> kinds;
    for (NodeId child : children_of(column)) kinds.push_back(kind_of(child));
    EXPECT_EQ(kinds, std::vector<std::string>(3, std::string(piece_kind_name(PieceKind::Label))));

    TracedPiece failing{.text = "f", .fail = true};
    TracedPiece later{.text = "l"};
    const std::weak_ptr<int> failing_alive = failing.token;
    const std::weak_ptr<int> later_alive = later.token;
    // Both pieces are moved into the list, so neither local keeps its token alive after the throw.
    EXPECT_THROW(build(Container::column(0.0, {Label("a"), std::move(failing), std::move(later)})),
                 qev::Panic);
    // The column is mounted before its children and stays under the root after the failure,
    // holding just "a".
    EXPECT_EQ(children_of(children_of(root).back()).size(), 1u)
        << "nothing built after the failure";
    EXPECT_TRUE(failing_alive.expired());
    EXPECT_TRUE(later_alive.expired());
}

TEST_F(PieceValueTest, APieceAnswersTheDecoratorsAndTheBuildAnswersTheOutermostNode) {
    // Padding already wraps the label in a layout node, and the container then wraps that. From
    // the outside in, the tree is container, layout, label, and the id lands on the container
    // because it was applied last.
    const Piece held = Label("x").padding(2);
    // Decorates a copy, since `held` is const and the decorators are called here on a temporary.
    const NodeId outer = build(Piece(held).container(8).id("outer"));
    EXPECT_EQ(kind_of(outer), piece_kind_name(PieceKind::Container));
    EXPECT_EQ(qev_core::tree::element_id_of(outer), "outer");
    EXPECT_EQ(kind_of(children_of(outer).front()), qev_spec::kLayoutKind);
}

}  // namespace
}  // namespace pieces_test
