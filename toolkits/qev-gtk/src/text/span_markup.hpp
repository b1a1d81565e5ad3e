// Pango markup of a text with its styled runs, and the markup escapes.
//
// `span_markup` is pure and never fails: a run that does not fit the text
// (reversed, past its end, or cutting a character) emits nothing of its own
// and its bytes are shown unstyled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/label_font.hpp"

namespace qev_gtk::text {

// Appends `text` to `markup` with & < > " ' escaped; everything else,
// line feeds included, is copied unchanged.
void escape_markup(std::string_view text, std::string& markup);

// "#rrggbb" (lower case): a channel ≤ 0 or NaN is 00, ≥ 1 is ff, else
// trunc(c × 255). Alpha is not written.
std::string markup_colour(const Rgba& colour);

// The runs arrive ascending and without overlaps. `base_size_points` sizes
// scaled runs whose font has no size of its own.
std::string span_markup(std::string_view text, const std::vector<TextRun>& runs,
                        double base_size_points);

// Weight number (100..900 scale) → weight index 0..8: clamp to 100..900,
// add 50, divide by 100, minus 1.
uint8_t weight_index(uint16_t weight_number) noexcept;

// The face name of a weight index ("Ultra Light" … "Black"); empty outside 0..8.
std::string_view weight_name(uint8_t index) noexcept;

}  // namespace qev_gtk::text
