// Property updates: one type per piece kind, recognised by their exact type.
//
// An effect that sees a property change hands the node one of these through
// `set_props`; the tree mirrors what it carries into the node's value snapshot
// and passes it to the toolkit, which applies only the differences. Payloads
// that other services define (fonts, styled runs, icons, styles, image
// sources, navigation commands) travel as `qev::AnyValue`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/rgba.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_spec {

using Rgba = qev::Rgba;

namespace label_update {
struct Text {
    std::string text;
};
struct Colour {
    std::optional<Rgba> colour;
};
struct Font {
    qev::AnyValue font;
};
struct Runs {
    std::string text;
    qev::AnyValue runs;
};
}  // namespace label_update
using LabelUpdate =
    std::variant<label_update::Text, label_update::Colour, label_update::Font, label_update::Runs>;

namespace button_update {
struct Label {
    std::string text;
};
struct Content {
    std::string label;
    qev::AnyValue icon;
    bool icon_only = false;
};
struct Enabled {
    uint8_t enabled = 1;
};
struct Style {
    qev::AnyValue style;
};
}  // namespace button_update
using ButtonUpdate = std::variant<button_update::Label, button_update::Content,
                                  button_update::Enabled, button_update::Style>;

namespace text_field_update {
// `echo` is set when the text is the one the entry itself last reported.
struct Text {
    std::string text;
    bool echo = false;
};
struct Placeholder {
    std::string text;
};
struct Enabled {
    uint8_t enabled = 1;
};
}  // namespace text_field_update
using TextFieldUpdate = std::variant<text_field_update::Text, text_field_update::Placeholder,
                                     text_field_update::Enabled>;

namespace slider_update {
struct Value {
    double value = 0;
};
struct Enabled {
    uint8_t enabled = 1;
};
}  // namespace slider_update
using SliderUpdate = std::variant<slider_update::Value, slider_update::Enabled>;

// The switch (`PieceKind::Toggle`).
namespace toggle_update {
struct On {
    uint8_t on = 0;
};
struct Enabled {
    uint8_t enabled = 1;
};
}  // namespace toggle_update
using ToggleUpdate = std::variant<toggle_update::On, toggle_update::Enabled>;

namespace progress_update {
struct Indeterminate {};
struct Value {
    double value = 0;
};
}  // namespace progress_update
using ProgressUpdate = std::variant<progress_update::Indeterminate, progress_update::Value>;

// The choice (`PieceKind::Picker`).
namespace picker_update {
struct Options {
    std::vector<std::string> options;
};
struct Selected {
    int64_t index = -1;
};
}  // namespace picker_update
using PickerUpdate = std::variant<picker_update::Options, picker_update::Selected>;

namespace text_area_update {
struct Text {
    std::string text;
};
struct Editable {
    uint8_t editable = 1;
};
struct Reserved2 {
    qev::AnyValue value;
};
struct Reserved3 {
    qev::AnyValue value;
};
}  // namespace text_area_update
using TextAreaUpdate = std::variant<text_area_update::Text, text_area_update::Editable,
                                    text_area_update::Reserved2, text_area_update::Reserved3>;

namespace nav_menu_update {
// New rows: the optional selected row and the per-row columns (the
// columns' own `selected` is not read).
struct Rows {
    std::optional<int64_t> selected;
    NavMenuProps columns;
};
struct Select {
    int64_t index = 0;
};
}  // namespace nav_menu_update
using NavMenuUpdate = std::variant<nav_menu_update::Rows, nav_menu_update::Select>;

// The commands a navigation piece sends its navigation node (`PieceKind::Nav`).
namespace nav_command {
// Take the top page off (a page the toolkit did not pop itself).
struct Pop {};
// A new title for the navigation.
struct Title {
    std::string text;
};
// Whether the top page holds the user back (true: it may not be popped).
struct CanPop {
    bool flag = false;
};
struct SetMode {
    uint8_t mode = 0;  // a `LayoutMode`
};
// A kept page, by index, becomes the shown page.
struct ShowPage {
    uint64_t index = 0;
};
struct ContentVisible {
    bool flag = false;
};
// A gated section's page is pushed over the list (true) or taken back.
struct Pushed {
    bool flag = false;
};
// A page was built: its title, and whether its section entry is flagged.
struct PageTitle {
    std::string text;
    bool flag = false;
};
}  // namespace nav_command
using NavCommand =
    std::variant<nav_command::Pop, nav_command::Title, nav_command::CanPop, nav_command::SetMode,
                 nav_command::ShowPage, nav_command::ContentVisible, nav_command::Pushed,
                 nav_command::PageTitle>;

// A cover over the main window's content (`PieceKind::Cover`).
namespace cover_update {
struct ShowPlain {};
struct ShowColour {
    Rgba colour;
};
struct Keep {};
struct Hide {};
}  // namespace cover_update
using CoverUpdate = std::variant<cover_update::ShowPlain, cover_update::ShowColour,
                                 cover_update::Keep, cover_update::Hide>;

// An inspector host (`PieceKind::Inspector`): whether its pane is shown.
struct InspectorUpdate {
    bool pane_shown = false;
};

// Lists (`PieceKind::List`); the toolkit ignores variants 2 and 5.
namespace list_update {
struct Refresh {};
struct RowRecord {
    uint64_t a = 0, b = 0, c = 0;
};
struct RefreshRows {
    std::vector<RowRecord> rows;
};
struct Reserved2 {};
struct ScrollToEnd {};
struct ScrollToRow {
    uint64_t index = 0;
};
struct Values {
    std::vector<uint64_t> values;
};
}  // namespace list_update
using ListUpdate =
    std::variant<list_update::Refresh, list_update::RefreshRows, list_update::Reserved2,
                 list_update::ScrollToEnd, list_update::ScrollToRow, list_update::Values>;

// Outlines (`PieceKind::Tree`).
namespace outline_update {
struct Refresh {};
struct Expansion {
    uint64_t row_key = 0;
    bool expanded = false;
};
struct Selection {
    std::vector<uint64_t> row_keys;
};
struct Reveal {
    uint64_t row_key = 0;
};
}  // namespace outline_update
using OutlineUpdate = std::variant<outline_update::Refresh, outline_update::Expansion,
                                   outline_update::Selection, outline_update::Reveal>;
using TreeUpdate = OutlineUpdate;

// The tint update of an image node.
struct ImageTintUpdate {
    std::optional<Rgba> tint;
};

}  // namespace qev_spec
