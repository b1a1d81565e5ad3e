// The toolkit run: wires the backend into the reactive runtime and the core,
// runs the libadwaita application and, on its first activation, opens the
// main window, creates and installs the native tree with its root node, runs
// the application's root builder and lays the tree out before the window is
// shown.
//
// The core services the run reaches are handed in as `LaunchServices`, one
// slot each. The run checks the required ones once, before it starts, and
// skips an empty optional one. The framework's launch fills them all from the
// modules that own them.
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
    // Required: the core's window registry takes the main window's
    // description.
    qev::SharedFn<void(const LaunchRecord&)> adopt_native_window;
    // Required: runs the handlers of a lifecycle phase.
    qev::SharedFn<void(qev_core::lifecycle::LifecyclePhase phase)> deliver_lifecycle;
    // Required: stores a window's size class.
    qev::SharedFn<void(NodeId root, qev_core::ambient::SizeClass size_class)> set_size_class;
    qev::SharedFn<void()> warn_undelivered_phases;
    // Required: registers the core's handler on a window root.
    qev::SharedFn<void(NodeId root)> register_root_handler;
    // Told when a further window's root goes with its window.
    qev::SharedFn<void(NodeId root)> forget_window_root;
    // Required: the core's window registry takes the main window's root.
    qev::SharedFn<void(NodeId root, qev_reactive::OwnerKey owner)> register_main_window;
    // Answers the main window's close request (the window stays until the
    // core closes it); without it, closing the main window ends the
    // application at once.
    qev::SharedFn<void()> request_main_window_close;
    // Required: runs the application's root builder and builds its piece
    // under the root (called under the window's owner).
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

// The locale hook the framework's launch asks once before the run: the
// desktop's locale list.
std::vector<std::string> locale_hook();

// Runs the application; returns when GTK's main loop has ended. The
// backend state is torn down before it returns. A service marked required
// that is empty is a misuse: `qev::Panic` naming the first one missing,
// before anything starts.
void run(BackendHandle record, LaunchRecord launch, LaunchServices services);

}  // namespace qev_gtk
