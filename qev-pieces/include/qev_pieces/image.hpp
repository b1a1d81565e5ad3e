// The image piece (`PieceKind::Image`): a named image or symbol, or image data,
// optionally tinted with a fixed or computed colour.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

class Image : public Decoratable<Image> {
  public:
    // Weight 1 (regular), no tint.
    static Image named(std::string_view name) {
        Image i;
        i.source = std::string(name);
        return i;
    }
    static Image data(qev_spec::ImageData bytes) {
        Image i;
        i.source = std::move(bytes);
        return i;
    }
    // 0 light (name + "__light"), 1 regular, 2 bold (name + "__bold").
    Image weight(uint8_t w) && {
        symbol_weight = w;
        return std::move(*this);
    }
    Image tint_of(Rgba colour) && {
        tint = colour;
        return std::move(*this);
    }
    template <class F>
    Image tint_fn(F&& f) && {
        tint = ColourSource(ColourSource::Closure(std::forward<F>(f)));
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    ColourSource tint;
    qev_spec::ImageSource source;
    uint8_t reserved = 0;  // carried to the props unchanged
    uint8_t symbol_weight = 1;
};

// The name an image of that weight is looked up by.
std::string weighted_image_name(std::string_view name, uint8_t weight);

}  // namespace qev_pieces
