// The props records the pieces mount their nodes with, one per piece kind,
// and the small values inside them. The toolkit reads each kind's props only
// as exactly its type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev_core/tree/prop_updates.hpp"
#include "qev_spec/text_run.hpp"

namespace qev_pieces {

using Rgba = qev_core::tree::Rgba;
using qev_spec::LabelFont;
using qev_spec::TextRun;

// "qev.container". The radius applies when above 0; a card gets the
// toolkit's card look instead of a surface.
struct ContainerProps {
    std::optional<Rgba> surface;
    double corner_radius = 0.0;
    bool clip = false;
    bool card = false;
    friend bool operator==(const ContainerProps&, const ContainerProps&) = default;
};

// "qev.label".
struct LabelProps {
    std::optional<Rgba> colour;
    LabelFont font;
    std::string text;
    std::vector<TextRun> runs;
    bool dimmed = false;
    uint8_t alignment = 0;  // 0 leading, 1 centre, 2 trailing
    friend bool operator==(const LabelProps&, const LabelProps&) = default;
};

// A button's look: plain 0, suggested 1, flat 2, or tinted 3 with a colour.
struct ButtonStyle {
    static constexpr uint8_t kTinted = 3;
    uint8_t tag = 0;
    Rgba tint{};
    static ButtonStyle tinted(Rgba colour) { return ButtonStyle{kTinted, colour}; }
    friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

// None, a built-in icon code, or an icon name.
using ButtonIcon = std::variant<std::monostate, uint8_t, std::string>;

// "qev.button".
struct ButtonProps {
    ButtonStyle style;
    std::string label;
    ButtonIcon icon;
    bool icon_only = false;
    bool enabled = true;
    friend bool operator==(const ButtonProps&, const ButtonProps&) = default;
};

// "qev.progress": a bar at the fraction, or a spinner without a value.
struct ProgressProps {
    std::optional<double> value;
};

}  // namespace qev_pieces
