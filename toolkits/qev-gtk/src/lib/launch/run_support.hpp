// The run's own helpers, shared by the launch files and their tests: the
// reader of the QEV_WINDOW value, the frame clock and poster, and the
// bundled fonts.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/run_services.hpp"
#include "qev/shared_fn.hpp"
#include "qev_gtk/launch.hpp"

namespace qev_gtk {

inline constexpr const char* kQuitAccelerator = "<Primary>q";
inline constexpr uint32_t kAutodriveDelayMs = 800;

// Reads a QEV_WINDOW value: width and height joined by a lower-case "x",
// white space around each allowed, both finite and above 0.
struct WindowSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
std::optional<WindowSize> parse_window_size(std::string_view text);

// With QEV_EXIT_AFTER_FIRST_FRAME set, the main window writes the first-frame
// lines (base/run_services.hpp) and the application quits.
void exit_after_first_frame(GtkWindow* window);

// Seconds on the monotonic clock since the first call in this process.
double frame_clock_seconds() noexcept;

// The frame poster: hands each frame callback to a 16 ms timeout.
FramePoster frame_poster();

// Registers a font file with Fontconfig's default configuration; false when
// it refuses it (the warning is logged by the caller).
bool register_font_file(const std::string& path);

// Warns about each font file whose family Pango does not list for the widget.
void load_bundled_fonts(GtkWidget* widget);

}  // namespace qev_gtk
