// The piece and decorator interfaces.
//
// A piece is a value consumed by its build: `build(parent)` mounts the
// piece's nodes under the parent, sets up its effects and handlers under the
// current reactive owner, and answers the id of the outermost node it
// attached (or, for node-less wrappers, the id its inner piece answered).
// `Piece` (piece.hpp) holds any piece type; a decorator turns a piece into a
// wrapper piece without any tree call.
#pragma once

#include <concepts>
#include <memory>
#include <utility>
#include <vector>

#include "qev_core/layout/node_id.hpp"

namespace qev_pieces {

using qev_core::NodeId;

// Every piece type: its build consumes the value. (That the value moves is
// left out on purpose: asking it of a `Decorated<Piece>` would ask again
// whether that converts to `Piece`; holding a piece moves it anyway.)
template <class P>
concept PieceType = requires(P piece, NodeId parent) {
    { std::move(piece).build(parent) } -> std::same_as<NodeId>;
};

class Piece;

class Decorator {
  public:
    virtual ~Decorator() = default;
    // Moves the decorator's value and the inner piece into a wrapper piece.
    virtual Piece wrap(Piece inner) && = 0;
};
using BoxedDecorator = std::unique_ptr<Decorator>;

// The children of a composite piece in listed order, written `{a, b, c}`.
using Children = std::vector<Piece>;

// Builds every child under the parent in order; the ids are dropped. When a
// build fails, the children not yet built are released with the list.
void build_children(Children children, NodeId parent);

}  // namespace qev_pieces
