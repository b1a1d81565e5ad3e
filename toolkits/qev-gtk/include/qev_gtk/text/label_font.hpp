// The font model of labels and styled runs: `LabelFont` (a preset with its
// optional size, family and flags), `TextRun` (one styled stretch of a text)
// and the preset and weight tables that turn them into Pango values.
//
// Fonts and runs travel to the backend inside `qev::AnyValue` payloads; the
// backend reads them only as exactly these types (`label_font_from`,
// `text_runs_from`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qev/any_value.hpp"
#include "qev_core/tree/prop_updates.hpp"

namespace qev_gtk::text {

using Rgba = qev_core::tree::Rgba;

// Weight index 255: the preset's own weight.
inline constexpr uint8_t kDefaultWeight = 255;

struct LabelFont {
    uint64_t preset = 6;  // 0..12; 11 uses `size`, 12 uses `size` and `family`
    double size = 0.0;    // points
    std::string family;
    double scale = 1.0;  // runs only; a label's own font carries 1.0
    bool italic = false;
    bool tabular_numbers = false;
    bool monospace = false;           // runs only
    uint8_t weight = kDefaultWeight;  // 0 "Ultra Light" .. 8 "Black"
    friend bool operator==(const LabelFont&, const LabelFont&) = default;
};

struct TextRun {
    std::optional<Rgba> foreground;
    std::optional<Rgba> background;
    LabelFont font;
    std::optional<std::string> link;
    std::size_t start = 0;  // byte offsets, end exclusive
    std::size_t end = 0;
    bool strikethrough = false;
    bool underline = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The presets that carry their own size (11) and also their own family (12).
inline constexpr uint64_t kSizedPreset = 11;
inline constexpr uint64_t kFamilyPreset = 12;

// The preset's size in points: the table's size, or `font.size` for the
// sized presets. An unknown preset number is treated as the body preset 6.
double preset_size_points(const LabelFont& font) noexcept;

// The weight index a font is set in: its own, or its preset's default when it
// has none (255) or one outside 0..8.
uint8_t effective_weight_index(const LabelFont& font) noexcept;

// Pango weight of a weight index 0..8 (200, 100, 300, 400, 500, 600, 700, 900,
// 1000); 400 for any other index.
int pango_weight_of_index(uint8_t index) noexcept;

// The preset's size in Pango units (points × 1024), saturated to 32 bits and
// truncated; an undefined size gives 0.
int32_t preset_size_pango_units(const LabelFont& font) noexcept;

// The payload readers: the value when the payload holds exactly the type.
std::optional<LabelFont> label_font_from(qev::AnyRef payload);
std::vector<TextRun> text_runs_from(qev::AnyRef payload);

}  // namespace qev_gtk::text
