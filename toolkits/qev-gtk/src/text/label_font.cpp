// Preset and weight tables of label fonts, and the payload readers.
#include "text/label_font.hpp"

#include <array>

#include "qev/numbers.hpp"

namespace qev_gtk::text {
namespace {

struct Preset {
    double size;
    uint8_t weight;
};
// Presets 0..10; 11 and 12 take the font's own size and weight index 3.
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
constexpr uint64_t kBodyPreset = 6;

constexpr std::array<int, 9> kPangoWeights{200, 100, 300, 400, 500, 600, 700, 900, 1000};

bool has_own_size(uint64_t preset) noexcept {
    return preset == kSizedPreset || preset == kFamilyPreset;
}
uint64_t known_preset(uint64_t preset) noexcept {
    return preset <= kFamilyPreset ? preset : kBodyPreset;
}

}  // namespace

double preset_size_points(const LabelFont& font) noexcept {
    const uint64_t preset = known_preset(font.preset);
    return has_own_size(preset) ? font.size : kPresets[preset].size;
}

uint8_t effective_weight_index(const LabelFont& font) noexcept {
    if (font.weight < kPangoWeights.size()) return font.weight;
    const uint64_t preset = known_preset(font.preset);
    return has_own_size(preset) ? uint8_t{3} : kPresets[preset].weight;
}

int pango_weight_of_index(uint8_t index) noexcept {
    return index < kPangoWeights.size() ? kPangoWeights[index] : 400;
}

int32_t preset_size_pango_units(const LabelFont& font) noexcept {
    return qev::saturating_cast<int32_t>(preset_size_points(font) * 1024.0);
}

std::optional<LabelFont> label_font_from(qev::AnyRef payload) {
    if (const auto* font = payload.get_if<LabelFont>()) return *font;
    return std::nullopt;
}

std::vector<TextRun> text_runs_from(qev::AnyRef payload) {
    if (const auto* runs = payload.get_if<std::vector<TextRun>>()) return *runs;
    return {};
}

}  // namespace qev_gtk::text
