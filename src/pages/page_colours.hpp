// The colours the pages share: the application's accent, in full for text
// and icons and faint for tinted backgrounds, and the grey of secondary
// icons.
#pragma once

#include "qev/rgba.hpp"

namespace qevapp {

inline constexpr qev::Rgba accent_colour{0.23, 0.51, 0.96, 1.0};

// The accent at another alpha (0.12 or 0.14 behind tinted pieces).
constexpr qev::Rgba accent_at(double alpha) {
    return qev::Rgba{accent_colour.red, accent_colour.green, accent_colour.blue, alpha};
}

// RGB (156, 163, 175)/255, dimmed by the alpha when its action has no target.
constexpr qev::Rgba secondary_icon(double alpha) {
    return qev::Rgba{156.0 / 255, 163.0 / 255, 175.0 / 255, alpha};
}

}  // namespace qevapp
