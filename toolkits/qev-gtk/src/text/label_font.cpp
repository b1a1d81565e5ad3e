// Preset and weight tables of label fonts, and the payload readers.
#include "text/label_font.hpp"

#include <array>

#include "qev/numbers.hpp"

namespace qev_gtk::text {
namespace {

// Resolves a LabelFont to a size and a weight. An unknown preset first becomes Body; then Sized
// and Family use the font's own size, and the other styles read the preset table. Both label forms
// in label_style.cpp take their numbers from here, so plain and styled labels agree.
struct Preset {
    double size;
    // An index into kPangoWeights, not a Pango weight: 5 means 600.
    uint8_t weight;
};
// Display through Fine, in preset order; `Sized` and `Family` take the
// font's own size and weight index 3.
constexpr std::array<Preset, 11> kPresets{{{26, 3},
                                           {22, 3},
                                           {17, 3},
                                           {15, 3},
                                           {13, 5},
                                           {11, 3},
                                           {13, 3},
                                           {12, 3},
                                           {10, 3},
                                           {10, 3},
                                           {10, 3}}};

// The table's length is also the limit for a valid weight index, in effective_weight_index as well
// as in the lookup.
constexpr std::array<int, 9> kPangoWeights{200, 100, 300, 400, 500, 600, 700, 900, 1000};

bool has_own_size(TextStyle style) noexcept {
    return style == TextStyle::Sized || style == TextStyle::Family;
}
TextStyle known_style(TextStyle style) noexcept {
    return style <= TextStyle::Family ? style : TextStyle::Body;
}
// The index is unchecked, so callers pass the style through known_style and rule out has_own_size
// first; the table has no rows for Sized and Family.
const Preset& preset_of(TextStyle style) noexcept {
    return kPresets[static_cast<uint64_t>(style)];
}

}  // namespace

double preset_size_points(const LabelFont& font) noexcept {
    const TextStyle style = known_style(font.preset);
    return has_own_size(style) ? font.size : preset_of(style).size;
}

uint8_t effective_weight_index(const LabelFont& font) noexcept {
    if (font.weight < kPangoWeights.size()) return font.weight;
    const TextStyle style = known_style(font.preset);
    return has_own_size(style) ? uint8_t{3} : preset_of(style).weight;
}

int pango_weight_of_index(uint8_t index) noexcept {
    return index < kPangoWeights.size() ? kPangoWeights[index] : 400;
}

int32_t preset_size_pango_units(const LabelFont& font) noexcept {
    // 13 points give 13312, while 3000000 points would exceed 32 bits and stop at the largest
    // int32_t.
    return qev::saturating_cast<int32_t>(preset_size_points(font) * 1024.0);
}

std::optional<LabelFont> label_font_from(qev::AnyRef payload) {
    if (const auto* font = payload.get_if<LabelFont>()) return *font;
    return std::nullopt;
}

std::vector<TextRun> text_runs_from(qev::AnyRef payload) {
    // A payload of another type gives the same empty list as a payload without runs.
    if (const auto* runs = payload.get_if<std::vector<TextRun>>()) return *runs;
    return {};
}

}  // namespace qev_gtk::text
