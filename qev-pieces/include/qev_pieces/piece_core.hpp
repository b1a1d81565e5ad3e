// The piece and decorator interfaces and the owned boxes that carry them.
//
// A piece is a value consumed by its build: `build(parent)` mounts the
// piece's nodes under the parent, sets up its effects and handlers under the
// current reactive owner, and answers the id of the outermost node it
// attached (or, for node-less wrappers, the id its inner piece answered).
// A decorator turns a boxed piece into a boxed wrapper piece without any
// tree call.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "qev_core/layout/node_id.hpp"

namespace qev_pieces {

using qev_core::NodeId;

// Every piece type: its build consumes the value.
template <class P>
concept Piece = std::move_constructible<P> && requires(P piece, NodeId parent) {
    { std::move(piece).build(parent) } -> std::same_as<NodeId>;
};

// The interface a box holds. Building a box builds its piece once.
class AnyPiece {
  public:
    virtual ~AnyPiece() = default;
    virtual NodeId build(NodeId parent) = 0;
};
using BoxedPiece = std::unique_ptr<AnyPiece>;

template <class P>
class PieceBox final : public AnyPiece {
  public:
    explicit PieceBox(P piece) : piece_(std::move(piece)) {}
    NodeId build(NodeId parent) override { return std::move(piece_).build(parent); }

  private:
    P piece_;
};

// Boxes any piece; a box is passed through unchanged.
template <class P>
BoxedPiece box(P piece) {
    if constexpr (std::is_same_v<std::remove_cvref_t<P>, BoxedPiece>) {
        return piece;
    } else {
        static_assert(Piece<P>, "only pieces can be boxed");
        return std::make_unique<PieceBox<P>>(std::move(piece));
    }
}

// Builds the boxed piece and frees the box, also when the build fails.
inline NodeId build_boxed(BoxedPiece piece, NodeId parent) {
    BoxedPiece owned = std::move(piece);
    return owned->build(parent);
}

// Builds any piece or box under the parent.
template <class P>
NodeId build_any(P piece, NodeId parent) {
    if constexpr (std::is_same_v<std::remove_cvref_t<P>, BoxedPiece>) {
        return build_boxed(std::move(piece), parent);
    } else {
        return std::move(piece).build(parent);
    }
}

class Decorator {
  public:
    virtual ~Decorator() = default;
    // Moves the decorator's value and the inner piece into a wrapper piece.
    virtual BoxedPiece wrap(BoxedPiece inner) && = 0;
};
using BoxedDecorator = std::unique_ptr<Decorator>;

// The children of a composite piece, boxed in listed order.
using Children = std::vector<BoxedPiece>;

template <class... P>
Children children(P... pieces) {
    Children out;
    out.reserve(sizeof...(P));
    (out.push_back(box(std::move(pieces))), ...);
    return out;
}

// Builds every child under the parent in order; the ids are dropped. When a
// build fails, the children not yet built are released with the list.
void build_children(Children children, NodeId parent);

}  // namespace qev_pieces
