// The font model of labels and styled runs: the preset and weight tables
// that turn a `LabelFont` (a preset with its optional size, family and flags)
// and the font of each styled `TextRun` into Pango values.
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
#include "qev_spec/piece_props.hpp"

namespace qev_gtk::text {

// The label and run font types are the pieces' own, so payloads made for
// the label kind are read here without conversion. A run's font is a
// `LabelFont` too, whose scale and monospace flag only runs use.
using Rgba = qev_spec::Rgba;
using LabelFont = qev_spec::LabelFont;
using TextRun = qev_spec::TextRun;

using TextStyle = qev_spec::TextStyle;

// The preset's size in points: the table's size, or `font.size` for the
// styles that carry their own (`Sized`, `Family`). An unknown preset number is
// treated as `Body`.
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
