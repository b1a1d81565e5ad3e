// The props records the pieces mount their nodes with, one per piece kind,
// and the small values inside them. The toolkit reads each kind's props only
// as exactly its type.
#pragma once

#include <cstdint>
#include <memory>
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

// "qev.scroll".
struct ScrollProps {
    bool horizontal = false;
};

// "qev.slider". The trailing flag is always 1 from the slider's build.
struct SliderProps {
    std::optional<double> step;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    uint8_t flag = 1;
};

// "qev.text_field". The trailing flag is always 1 from the field's build.
struct TextFieldProps {
    std::string text;
    std::string placeholder;
    uint8_t flag = 1;
};

// "qev.text_area". A maximum below the minimum is raised to it unless 0.
struct TextAreaProps {
    std::string text;
    std::string placeholder;
    uint32_t min_lines = 0;
    uint32_t max_lines = 0;  // 0: none
    uint8_t editable = 1;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    uint8_t has_submit = 0;
};

enum class PickerStyle : uint8_t { Dropdown = 0, Toggles = 1, Radio = 2 };

// "qev.picker".
struct PickerProps {
    std::vector<std::string> options;
    int64_t selected = 0;
    PickerStyle style = PickerStyle::Dropdown;
};

// A named image or symbol, or image data held in memory.
using ImageData = std::shared_ptr<const std::vector<uint8_t>>;
using ImageSource = std::variant<std::string, ImageData>;

// "qev.image".
struct ImageProps {
    std::optional<double> size;  // always absent from the image piece
    std::optional<Rgba> tint;
    ImageSource source;
    uint8_t flag = 0;
    uint8_t fit = 0;  // 0 contain, 1 cover, 2 fill
};

// The tint update of an image node.
struct ImageTintUpdate {
    std::optional<Rgba> tint;
};

}  // namespace qev_pieces
