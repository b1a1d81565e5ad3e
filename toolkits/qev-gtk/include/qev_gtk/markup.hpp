// Text for GTK in the framework's font model: Pango span markup of styled
// runs, the label font presets with their attribute lists and outer spans,
// font descriptions, text measurement and the installed font families.
//
// Every number written into markup is integer text made with fmt, so the
// output does not follow the process locale's decimal comma.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev_core/tree/native_types.hpp"
#include "qev_gtk/kind_props.hpp"

namespace qev_gtk {

using props::LabelFont;
using props::Rgba;
using props::TextRun;

// Appends the text with &, <, >, " and ' escaped.
void escape_markup(std::string_view text, std::string& into);
std::string escape_markup(std::string_view text);

// "#rrggbb" with each channel 0 at or below 0 (and NaN), 255 at or above 1,
// else truncated c × 255.
std::string hex_color(const Rgba& color);

// The markup of the text with its runs; runs that do not fit the text are
// left out and their text stays plain.
std::string span_markup(std::string_view text, std::span<const TextRun> runs, double base_size);

// Label presets: the size in points and the Pango weight.
double preset_size(const LabelFont& font) noexcept;
int pango_weight_of(const LabelFont& font) noexcept;
// Pango weight of a framework weight index 0..8.
int pango_weight_for_index(uint8_t index) noexcept;
// A weight number (clamped to 100..900) as a weight index 0..8.
uint8_t weight_index(uint16_t weight) noexcept;

// The attribute list of a plain label (a new list the caller unrefs).
PangoAttrList* text_attribute_list(const LabelFont& font, const std::optional<Rgba>& color);
// The markup of a styled label: an outer span with the font and colour
// around the runs' markup.
std::string styled_text_markup(std::string_view text, std::span<const TextRun> runs,
                               const LabelFont& font, const std::optional<Rgba>& color);

struct FontRequest {
    std::string family;  // empty: the desktop's font family
    double weight = 0;   // 0 or less: normal
    bool italic = false;
};
PangoFontDescription* font_description(const FontRequest& spec, double size_points);

qev_core::tree::TextMetrics measure_text(const std::string& text,
                                         const qev_core::tree::FontSpec& font, double size_points);
std::vector<qev_core::tree::FontFamily> font_families();

}  // namespace qev_gtk
