// The props records that nodes of the built-in piece kinds are created with,
// one per kind, and the small values inside them. The pieces mount with them
// and the toolkits read them; a toolkit accepts each kind's props only as
// exactly its type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/rgba.hpp"
#include "qev_spec/text_run.hpp"

namespace qev_spec {

using Rgba = qev::Rgba;

// A container (`PieceKind::Container`). The radius applies when above 0; a card gets the
// toolkit's card look instead of a surface.
struct ContainerProps {
    std::optional<Rgba> surface;
    double corner_radius = 0.0;
    bool clip = false;
    bool card = false;
    friend bool operator==(const ContainerProps&, const ContainerProps&) = default;
};

// A label (`PieceKind::Label`).
struct LabelProps {
    std::optional<Rgba> colour;
    LabelFont font;
    std::string text;
    std::vector<TextRun> runs;
    bool dimmed = false;
    uint8_t alignment = 0;  // 0 leading, 1 centre, 2 trailing
    friend bool operator==(const LabelProps&, const LabelProps&) = default;
};

// A button's look: the accent style 2, tinted 3 with a colour, any other tag plain.
struct ButtonStyle {
    static constexpr uint8_t kAccent = 2;
    static constexpr uint8_t kTinted = 3;
    uint8_t tag = 0;
    Rgba tint{};
    static ButtonStyle tinted(Rgba colour) { return ButtonStyle{kTinted, colour}; }
    friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

// None, a built-in icon code, or an icon name.
using ButtonIcon = std::variant<std::monostate, uint8_t, std::string>;

// A button (`PieceKind::Button`).
struct ButtonProps {
    ButtonStyle style;
    std::string label;
    ButtonIcon icon;
    bool icon_only = false;
    bool enabled = true;
    friend bool operator==(const ButtonProps&, const ButtonProps&) = default;
};

// A progress indicator (`PieceKind::Progress`): a bar at the fraction, or a spinner without a
// value.
struct ProgressProps {
    std::optional<double> value;
};

// A scroll area (`PieceKind::Scroll`).
struct ScrollProps {
    bool horizontal = false;
};

// A slider (`PieceKind::Slider`).
struct SliderProps {
    std::optional<double> step;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    uint8_t reserved = 1;  // always 1 from the slider's build; no toolkit reads it
};

// A text field (`PieceKind::TextField`).
struct TextFieldProps {
    std::string text;
    std::string placeholder;
    uint8_t reserved = 1;  // always 1 from the field's build; no toolkit reads it
};

// A text area (`PieceKind::TextArea`). A maximum below the minimum is raised to it unless 0.
struct TextAreaProps {
    std::string text;
    std::string placeholder;
    uint32_t min_lines = 0;
    uint32_t max_lines = 0;  // 0: none
    uint8_t editable = 1;
    // Followed by the updates `Reserved2` and `Reserved3`; no toolkit reads them.
    uint8_t reserved_2 = 0;
    uint8_t reserved_3 = 0;
    uint8_t has_submit = 0;
};

enum class PickerStyle : uint8_t { Dropdown = 0, Toggles = 1, Radio = 2 };

// A picker (`PieceKind::Picker`).
struct PickerProps {
    std::vector<std::string> options;
    int64_t selected = 0;
    PickerStyle style = PickerStyle::Dropdown;
};

// A named image or symbol, or image data held in memory.
using ImageData = std::shared_ptr<const std::vector<uint8_t>>;
// A decoded image kept by the toolkit under the core's image key.
struct ImageKey {
    uint64_t key = 0;
    friend bool operator==(const ImageKey&, const ImageKey&) = default;
};
using ImageSource = std::variant<std::string, ImageData, ImageKey>;

// An image (`PieceKind::Image`).
struct ImageProps {
    std::optional<double> size;  // always absent from the image piece
    std::optional<Rgba> tint;
    ImageSource source;
    uint8_t reserved = 0;  // the image piece's byte, carried unchanged; no toolkit reads it
    uint8_t fit = 0;       // 0 contain, 1 cover, 2 fill
};

// A switch (`PieceKind::Toggle`).
struct ToggleProps {
    bool on = false;
    bool enabled = true;
};

// A navigation host (`PieceKind::Nav`).
struct NavProps {
    uint8_t mode = 0;  // 2 view switcher, other non-zero navigation view, 0 split
};

// The second props type of a navigation host: the split form with an
// optional content column.
struct SplitProps {
    std::optional<double> content_width;
    bool content_shown = false;
};

// A navigation page (`PieceKind::NavPage`).
struct NavPageProps {
    std::string title;
    uint8_t place = 2;  // 0 sidebar, 1 content column, 2 main column
};

// A navigation menu (`PieceKind::NavMenu`).
struct NavMenuProps {
    std::optional<uint32_t> selected;
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> section_titles;
};

// A list (`PieceKind::List`).
struct ListProps {
    uint64_t row_height_tag = 0;  // 0: every row is `row_height` high; else measured
    double row_height = 44.0;
    std::string text;  // handed through for the toolkit
    bool activatable = false;
    bool selectable = false;  // the toolkit gives a selection model only then
    bool toolkit_flag = false;
    bool reorderable = false;
    bool deletable = false;
    bool has_row_actions = false;
    uint8_t separators = 2;  // 0 without, 1 with separator lines, 2 unset (without)
};

// An outline (`PieceKind::Tree`).
struct TreeProps {
    bool multiple = false;
};

// An inspector host (`PieceKind::Inspector`).
struct InspectorProps {
    double pane_width = 280.0;
    bool pane_shown = true;
    uint8_t side = 0;  // 0: the pane at the end
};

// An inspector pane (`PieceKind::InspectorPane`).
struct InspectorPaneProps {
    uint8_t side = 0;
};

}  // namespace qev_spec
