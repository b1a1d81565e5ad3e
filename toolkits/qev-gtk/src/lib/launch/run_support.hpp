// The run's own helpers, shared by the backend's files and its tests: the
// readers of the QEV_WINDOW and QEV_CAPTURE_SCALE values, the first-frame
// watch, the services of the run in progress, the frame poster and the
// bundled fonts.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// QEV_CAPTURE_SCALE: a trimmed decimal number, accepted when finite and from
// 0.5 to 4.0.
std::optional<double> parse_capture_scale(std::string_view text);
std::optional<double> capture_scale();

// For start-up timing. With QEV_EXIT_AFTER_FIRST_FRAME set, the main window
// writes the line `kFirstFrameLine` to standard output once its first frame
// is painted and the application quits. Set to "rows", it writes that line
// and then `kFirstRowsFrameLine` at the first painted frame that shows a list
// row (`shows_list_row`; the first frame itself when it does), and quits after
// that. With QEV_HOLD_AFTER_FIRST_FRAME set too, the process stops itself
// (SIGSTOP) after its last line, so that whoever started it can read its
// memory as it was at that frame; the starter ends it.
inline constexpr const char* kFirstFrameLine = "first frame";
inline constexpr const char* kFirstRowsFrameLine = "first frame with rows";
void exit_after_first_frame(GtkWindow* window);

// Called with each line of a watch, `last` with the watch's last one.
using FirstFrameReached = qev::SharedFn<void(const char* line, bool last)>;
// Watches the window's painted frames: `reached` gets `kFirstFrameLine` at
// the first and, with `rows`, `kFirstRowsFrameLine` at the first that shows a
// list row. The watch ends with its last line (or with the window).
void watch_first_frames(GtkWindow* window, bool rows, FirstFrameReached reached);

// Whether a list view of the window shows a row as the last frame laid it
// out: a row whose factory-made widget (looked through an expander) holds a
// mapped child with a size that lies inside both the list's and the window's
// areas. A row widget set up but not yet given its content does not count.
bool shows_list_row(GtkWidget* window);

// Seconds on the monotonic clock since the first call in this process.
double frame_clock_seconds() noexcept;

// The services of the run in progress (empty slots outside a run).
const LaunchServices& launch_services();

// The frame poster: hands each frame callback to a 16 ms timeout.
FramePoster frame_poster();

// Registers a font file with Fontconfig's default configuration; false when
// it refuses it (the warning is logged by the caller).
bool register_font_file(const std::string& path);

// Warns about each font file whose family Pango does not list for the widget.
void load_bundled_fonts(GtkWidget* widget);

}  // namespace qev_gtk
