// A piece that takes what is left of its column: a column gives its
// remaining height only to flexible children, and a vertical scroll area is
// the flexible piece that places its content at least as high as itself.
// A list, which fills what it is given, is shown in full this way; a page
// taller than the area scrolls.
#pragma once

#include <utility>

#include "qev_pieces/containers.hpp"
#include "qev_pieces/piece_core.hpp"

namespace qevapp {

inline qev_pieces::BoxedPiece fill_column(qev_pieces::BoxedPiece piece) {
    return qev_pieces::box(qev_pieces::Scroll(std::move(piece)));
}

}  // namespace qevapp
