// A wrapper piece made from a one-shot build closure that owns the inner
// piece and the decorator's value.
#pragma once

#include <memory>
#include <utility>

#include "qev_pieces/piece_core.hpp"

namespace qev_pieces::detail {

template <class F>
class WrapperPiece final : public AnyPiece {
  public:
    explicit WrapperPiece(F build) : build_(std::move(build)) {}
    NodeId build(NodeId parent) override { return build_(parent); }

  private:
    F build_;
};

template <class F>
BoxedPiece wrapper(F build) {
    return std::make_unique<WrapperPiece<F>>(std::move(build));
}

}  // namespace qev_pieces::detail
