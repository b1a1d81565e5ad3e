// The toolkit run: wires the backend into the reactive runtime and the core,
// runs the libadwaita application and, on its first activation, opens the
// main window, creates and installs the native tree with its root node, runs
// the application's root builder and lays the tree out before the window is
// shown.
//
// The core services the run reaches are handed in as `LaunchServices`, one
// optional slot each; an empty slot is skipped. The framework's launch fills
// them from the modules that own them.
#pragma once

#include <adwaita.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/ambient/size_class.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_gtk/backend_record.hpp"
#include "qev_reactive/keys.hpp"

namespace qev_gtk {

using qev_core::NodeId;

inline constexpr const char* kApplicationId = "dev.quorvane.qev.app";
inline constexpr const char* kQuitAccelerator = "<Primary>q";
inline constexpr uint32_t kAutodriveDelayMs = 800;

struct LaunchRecord {
    std::string title = "Qev";
    std::optional<std::string> window_name;
    double width = 480.0;
    double height = 640.0;
};

using FrameCallback = qev::SharedFn<void(double seconds)>;
using FramePoster = qev::SharedFn<void(FrameCallback)>;

struct LaunchServices {
    // The application id; test processes that run side by side on one
    // session bus each give their own, so that none hands its activation to
    // another.
    std::string application_id = kApplicationId;
    // The core's window registry takes the main window's description.
    qev::SharedFn<void(const LaunchRecord&)> adopt_native_window;
    // Runs the handlers of a lifecycle phase.
    qev::SharedFn<void(qev_core::lifecycle::LifecyclePhase phase)> deliver_lifecycle;
    // Stores a window's size class.
    qev::SharedFn<void(NodeId root, qev_core::ambient::SizeClass size_class)> set_size_class;
    qev::SharedFn<void()> warn_undelivered_phases;
    // Registers the core's handler on a window root.
    qev::SharedFn<void(NodeId root)> register_root_handler;
    // Told when a further window's root goes with its window.
    qev::SharedFn<void(NodeId root)> forget_window_root;
    qev::SharedFn<void(NodeId root, qev_reactive::OwnerKey owner)> register_main_window;
    // Answers the main window's close request (the window stays until the
    // core closes it); without it, closing the main window ends the
    // application at once.
    qev::SharedFn<void()> request_main_window_close;
    // Runs the application's root builder and builds its piece under the
    // root (called under the window's owner).
    qev::SharedFn<void(NodeId root)> build_root;
    qev::SharedFn<void()> open_launch_deep_link;
    qev::SharedFn<void(const std::string& commands)> autodrive;
    // The task executor's spawn; answers the cancel handle.
    qev::SharedFn<qev::AnyValue(qev::AnyValue task)> spawn;
    // Installs the frame poster into the core's frame state.
    qev::SharedFn<void(FramePoster)> install_frame_poster;
    // The font files under the font root, and a font file's family name.
    qev::SharedFn<std::vector<std::string>()> bundled_font_files;
    qev::SharedFn<std::optional<std::string>(std::span<const uint8_t> bytes)> font_family_name;
    // Told once the main window and the tree exist, just before the window is
    // presented (the tree is installed and not borrowed).
    qev::SharedFn<void(GtkWindow* window)> did_open_main_window;
};

// Reads a QEV_WINDOW value: width and height joined by a lower-case "x",
// white space around each allowed, both finite and above 0.
struct WindowSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
std::optional<WindowSize> parse_window_size(std::string_view text);

// Trims Unicode white space (the White_Space property) from both ends.
std::string_view trim_unicode_space(std::string_view text);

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

// The locale hook the framework's launch asks once before the run: the
// desktop's locale list.
std::vector<std::string> locale_hook();

// Runs the application; returns when GTK's main loop has ended. The
// backend state is torn down before it returns.
void run(BackendHandle record, LaunchRecord launch, LaunchServices services);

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
