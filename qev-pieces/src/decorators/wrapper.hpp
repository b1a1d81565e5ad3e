// A wrapper piece made from a one-shot build closure that owns the inner
// piece and the decorator's value.
#pragma once

#include <utility>

#include "qev_pieces/piece.hpp"

namespace qev_pieces::detail {

template <class F>
struct WrapperPiece {
    F build_closure;
    NodeId build(NodeId parent) && { return build_closure(parent); }
};

template <class F>
Piece wrapper(F build) {
    return WrapperPiece<F>{std::move(build)};
}

}  // namespace qev_pieces::detail
