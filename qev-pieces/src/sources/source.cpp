// Reading lists of sources and building children.
#include "qev_pieces/source.hpp"

#include "qev_pieces/piece_core.hpp"

namespace qev_pieces {

std::vector<std::string> read_all(const std::vector<TextSource>& sources) {
    std::vector<std::string> out;
    out.reserve(sources.size());
    for (const TextSource& s : sources) out.push_back(s.get());
    return out;
}

void build_children(Children children, NodeId parent) {
    Children owned = std::move(children);
    for (BoxedPiece& child : owned) build_boxed(std::move(child), parent);
}

}  // namespace qev_pieces
