// A colour: red, green, blue and alpha, each from 0 to 1. One type for every
// layer, so that a colour travels inside property values and updates without
// conversion.
#pragma once

namespace qev {

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace qev
