// Axis and cross-axis alignment bytes shared by the stack, grid and scroll
// layouts. The byte values are part of the layouts' stored form.
#pragma once

#include <cstdint>

namespace qev_core::layout {

enum class Axis : uint8_t {
    Vertical = 0,    // a column; scrolls vertically
    Horizontal = 1,  // a row; scrolls horizontally
};

enum class Alignment : uint8_t {
    Start = 0,
    Centre = 1,
    End = 2,
    Baseline = 3,
};

}  // namespace qev_core::layout
