// The description of a window the core asks the toolkit to open: what the
// main window was opened with (recorded at start), what new windows copy of
// it, and the preferences window's fixed description.
#pragma once

#include <optional>
#include <string>

#include "qev_core/layout/geometry.hpp"

namespace qev_core::windows {

struct WindowSpec {
    // The smallest size the toolkit lets the window take, when given.
    std::optional<Size> minimum_size;
    std::string title;
    // The window's name for the desktop, when it differs from the title.
    std::optional<std::string> window_name;
    Size size{480.0, 640.0};
    // The largest size, when given.
    std::optional<Size> maximum_size;
    // The window's height follows its content, up to `size.height`.
    bool fit_height = false;
    friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

}  // namespace qev_core::windows
