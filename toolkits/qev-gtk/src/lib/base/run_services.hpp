// What the floors below the run use of it: the services of the run in
// progress, the capture scale it was started with, and the watch of a
// window's first painted frames. Defined with the run (launch/launch.cpp).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

#include "qev/shared_fn.hpp"
#include "qev_gtk/launch.hpp"

namespace qev_gtk {

// The services of the run in progress (empty slots outside a run).
const LaunchServices& launch_services();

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

}  // namespace qev_gtk
