// Font services over Pango's default cairo font map: font descriptions from a
// small font request, text measurement, and the installed families
// with their faces. Every call makes and releases its own Pango context.
// Main thread only (the default font map is per thread).
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qev_core/tree/native_types.hpp"

namespace qev_gtk::text {

struct FontSpec {
    std::string family;          // empty: the desktop's default family
    double weight_number = 0.0;  // 100..900 scale; 0 or less (or NaN): normal
    bool italic = false;
};

// A new description owned by the caller (free with
// `pango_font_description_free`); its absolute size is size × 1024.
PangoFontDescription* font_description(const FontSpec& spec, double size_points);

// Ink and logical extents, baseline and cap height of the text in points.
// The font's weight 255 is the default weight; italic is any non-zero byte
// other than 255.
qev_core::tree::TextMetrics measure_text(const std::string& text,
                                         const qev_core::tree::FontSpec& font, double size_points);

struct FontFace {
    std::string name;
    bool italic = false;
    uint8_t weight_index = 3;
    friend bool operator==(const FontFace&, const FontFace&) = default;
};
struct FontFamily {
    std::string name;
    std::vector<FontFace> faces;
    friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

// The families in Pango's order, each with its faces in Pango's order.
std::vector<FontFamily> font_families();

// The weight number of a Pango weight on the 100..900 scale (semilight 350,
// book 380, ultraheavy 900; others clamped to 100..900).
uint16_t face_weight_number(int pango_weight) noexcept;

// The name shown for a face that has none: the weight's name, plus " Italic".
std::string generated_face_name(uint8_t weight_index, bool italic);

}  // namespace qev_gtk::text
