// The props records of the built-in piece kinds, with the fields the backend
// reads when it creates a widget.
//
// Each kind accepts exactly its own props type (compared by type identity).
// The records of the kinds the piece library builds are the library's own;
// the names here are aliases of them, so that a node mounted by a piece
// reaches its widget. The remaining records belong to kinds that no piece
// mounts yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qev_core/tree/prop_updates.hpp"
#include "qev_pieces/props.hpp"
#include "qev_spec/text_run.hpp"

namespace qev_gtk::props {

using Rgba = qev::Rgba;
using qev_spec::LabelFont;
using qev_spec::TextRun;

using qev_pieces::ButtonIcon;
using qev_pieces::ButtonProps;
using qev_pieces::ButtonStyle;
using qev_pieces::ContainerProps;
using qev_pieces::ImageData;
using qev_pieces::ImageProps;
using qev_pieces::ImageSource;
using qev_pieces::LabelProps;
using qev_pieces::PickerProps;
using qev_pieces::PickerStyle;
using qev_pieces::ProgressProps;
using qev_pieces::ScrollProps;
using qev_pieces::SliderProps;
using qev_pieces::TextAreaProps;
using qev_pieces::TextFieldProps;

struct ToggleProps {
    bool on = false;
    bool enabled = true;
};

struct NavProps {
    uint8_t mode = 0;  // 2 view switcher, other non-zero navigation view, 0 split
};

// The second props type of "qev.nav": the split form with an optional
// content column.
struct SplitProps {
    std::optional<double> content_width;
    bool content_shown = false;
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
