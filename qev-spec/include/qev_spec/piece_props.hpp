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

#include "qev/any_value.hpp"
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

// Where a label's lines sit across its width.
enum class TextAlignment : uint8_t { Leading = 0, Centre = 1, Trailing = 2 };

// A label (`PieceKind::Label`).
struct LabelProps {
    std::optional<Rgba> colour;
    LabelFont font;
    std::string text;
    std::vector<TextRun> runs;
    bool dimmed = false;
    uint8_t alignment = 0;  // 0 leading, 1 centre, 2 trailing
    // 0: the text wraps onto as many lines as it takes; n: it shows at most n
    // lines and the last one that fits ends in an ellipsis.
    uint8_t max_lines = 0;
    friend bool operator==(const LabelProps&, const LabelProps&) = default;
};

// The looks an author gives a button, numbered as a style's tag carries them.
// Tags 1 and 4 have always been drawn exactly like plain, so they get no look
// of their own: authors write `Plain`, and a style that still carries 1 or 4
// (a stored or incoming value) is read as plain, as is any other unknown tag.
enum class ButtonLook : uint8_t {
    Plain = 0,
    Accent = 2,  // the toolkit's suggested-action look
    Tinted = 3,  // filled with the style's tint colour
};

// A button's look as the toolkit receives it: the look's tag and, for a
// tinted one, the colour.
struct ButtonStyle {
    uint8_t tag = 0;
    Rgba tint{};
    static ButtonStyle of(ButtonLook look) { return ButtonStyle{static_cast<uint8_t>(look), {}}; }
    static ButtonStyle tinted(Rgba colour) {
        return ButtonStyle{static_cast<uint8_t>(ButtonLook::Tinted), colour};
    }
    // The look the tag is drawn with: plain for every tag but 2 and 3.
    ButtonLook look() const noexcept {
        const auto named = static_cast<ButtonLook>(tag);
        return named == ButtonLook::Accent || named == ButtonLook::Tinted ? named
                                                                          : ButtonLook::Plain;
    }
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
    uint8_t reserved = 1;  // a flag byte that stays 1; no toolkit reads it
};

// A text field (`PieceKind::TextField`).
struct TextFieldProps {
    std::string text;
    std::string placeholder;
    uint8_t reserved = 1;  // a flag byte that stays 1; no toolkit reads it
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

// The arrangement of a navigation's pages.
enum class LayoutMode : uint8_t {
    Split = 0,      // the sidebar beside the content
    Stacked = 1,    // one column; a gated section pushes its page over the list
    Tabs = 2,       // every visited section page is kept, the shown one picked by index
    GatedTabs = 3,  // as tabs, with gating
};

// The properties of every navigation node (`PieceKind::Nav`).
struct NavNodeProps {
    // Present exactly while a split navigation is gated: the content column's width.
    std::optional<double> content_width;
    std::string sidebar_title;
    qev::AnyValue search;         // the prepared search configuration, or empty
    uint8_t automatic = 0;        // 1 when the requested mode is automatic
    uint8_t sidebar_toggle = 0;   // 1 when the sidebar page gets a toggle item
    uint8_t content_visible = 1;  // whether the content column is shown
    LayoutMode initial_mode = LayoutMode::Stacked;
};

// A navigation page (`PieceKind::NavPage`).
struct NavPageProps {
    std::string title;
    uint8_t place = 2;  // 0 sidebar, 1 content column, 2 main column
};

// A navigation menu (`PieceKind::NavMenu`).
// Per-row columns matched by index with `titles`; a column shorter than the
// titles gives no value for the missing rows.
struct NavMenuProps {
    std::optional<uint32_t> selected;
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> section_titles;  // the heading above a row
    std::vector<std::optional<std::string>> leading_images;  // image asset names
    std::vector<std::optional<Rgba>> leading_tints;
    std::vector<std::optional<std::string>> badges;
    std::vector<std::optional<std::string>> secondary;  // a second, smaller line
    std::vector<std::optional<std::string>> trailing_images;
    std::vector<std::optional<Rgba>> trailing_tints;
    // The row menus, a `std::vector<std::vector<qev_core::menu::MenuEntry>>`
    // (an empty list: no menu); empty when no row has one.
    qev::AnyValue menus;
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
