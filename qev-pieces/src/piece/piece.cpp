// Building a held piece once, and building a list of children.
#include "qev_pieces/piece.hpp"

#include <memory>
#include <utility>

#include "qev/panic.hpp"

namespace qev_pieces {

NodeId Piece::build(NodeId parent) && {
    if (!body_) qev::panic("qev_pieces: built a moved-from Piece");
    const std::shared_ptr<Body> body = std::move(body_);
    if (std::exchange(body->built, true))
        qev::panic("qev_pieces: a Piece was built twice (its copies share one body, built once)");
    return body->build(parent);
}

void build_children(Children children, NodeId parent) {
    Children owned = std::move(children);
    for (Piece& child : owned) std::move(child).build(parent);
}

}  // namespace qev_pieces
