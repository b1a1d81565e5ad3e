// Colour helpers of the props records.
#include "qev_spec/piece_props.hpp"

#include <algorithm>
#include <cmath>

namespace qev_spec {
namespace {

// One sRGB channel, clamped to 0..1, in linear light.
double linear(double c) {
    c = std::clamp(c, 0.0, 1.0);
    if (std::isnan(c)) c = 0.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Rgba contrasting_text_color(const Rgba& background) noexcept {
    const double luminance = 0.2126 * linear(background.red) + 0.7152 * linear(background.green) +
                             0.0722 * linear(background.blue);
    // Contrast against black is at least that against white: black text.
    if ((luminance + 0.05) / 0.05 >= 1.05 / (luminance + 0.05)) return Rgba{0, 0, 0, 1};
    return Rgba{1, 1, 1, 1};
}

}  // namespace qev_spec
