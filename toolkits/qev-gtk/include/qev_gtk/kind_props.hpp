// The props records of the built-in piece kinds, with the fields the backend
// reads when it creates a widget.
//
// Each kind accepts exactly its own props type (compared by type identity);
// the piece library builds its nodes with these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qev_core/tree/prop_updates.hpp"

namespace qev_gtk::props {

using Rgba = qev_core::tree::Rgba;

struct ContainerProps {
    std::optional<Rgba> surface;
    double corner_radius = 0.0;
    bool clip = false;
    bool card = false;
};

// A label's font: preset 0..12 (11 and 12 use `size`, 12 also `family`),
// italic and tabular-number flags and a weight index (255: the preset's).
struct LabelFont {
    uint64_t style = 6;
    double size = 13.0;
    std::string family;
    uint8_t italic = 0;
    uint8_t tabular = 0;
    uint8_t weight = 255;
    friend bool operator==(const LabelFont&, const LabelFont&) = default;
};

// The font of one styled run: a style kind (11 and above carry their own
// size), a scale over the base size, italic, monospace and a weight index.
struct TextStyle {
    uint64_t kind = 6;
    double size = 13.0;
    double scale = 1.0;
    bool italic = false;
    bool monospace = false;
    uint8_t weight = 255;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A styled stretch of a label's text, by byte range (end exclusive).
struct TextRun {
    std::optional<Rgba> foreground;
    std::optional<Rgba> background;
    TextStyle style;
    std::optional<std::string> link;
    std::size_t start = 0;
    std::size_t end = 0;
    bool strikethrough = false;
    bool underline = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct LabelProps {
    std::string text;
    std::optional<Rgba> color;
    LabelFont font;
    std::vector<TextRun> runs;
    bool dimmed = false;
    uint8_t alignment = 0;  // 0 start, 1 centre, 2 end
};

struct ButtonProps {
    std::string label;
    std::optional<std::string> icon;  // an icon name
    bool icon_only = false;
    bool enabled = true;
    uint8_t style = 0;  // 0 plain, 1 suggested, 2 flat
};

struct ToggleProps {
    bool on = false;
    bool enabled = true;
};

struct SliderProps {
    std::optional<double> step;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
};

struct TextFieldProps {
    std::string text;
    std::string placeholder;
};

struct TextAreaProps {
    std::string text;
    std::string placeholder;
    uint32_t min_lines = 0;
    uint32_t max_lines = 0;
    bool editable = true;
    bool submit = false;  // the piece has a submit handler
};

struct PickerProps {
    std::vector<std::string> options;
    uint64_t selected = 0;
    uint8_t style = 0;  // 0 drop-down, 1 toggle buttons, other radio buttons
};

struct ScrollProps {
    bool horizontal = false;
};

struct ImageProps {
    std::optional<Rgba> tint;
    std::string source;  // an asset name; empty for none
    uint8_t fit = 0;     // 0 contain, 1 cover, 2 fill
};

struct ProgressProps {
    std::optional<double> value;
};

struct NavProps {
    uint8_t mode = 0;  // 2 view switcher, other non-zero navigation view, 0 split
};

struct NavPageProps {
    std::string title;
    uint8_t place = 2;  // 0 sidebar, 1 content column, 2 main column
};

struct NavMenuProps {
    std::optional<uint32_t> selected;
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> section_titles;
};

struct ListProps {
    uint8_t row_height_tag = 1;  // 0: `row_height` is the row height
    double row_height = 44.0;
    bool selectable = false;
    bool reorderable = false;
    bool separators = false;
};

struct TreeProps {
    bool multiple = false;
};

struct InspectorProps {
    double pane_width = 280.0;
    bool pane_shown = true;
    uint8_t side = 0;  // 0: the pane at the end
};

struct InspectorPaneProps {
    uint8_t side = 0;
};

}  // namespace qev_gtk::props
