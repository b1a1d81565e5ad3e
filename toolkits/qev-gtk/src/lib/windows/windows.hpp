// Windows: the libadwaita windows that host native trees, and the window
// operations of the native tree.
//
// Every window has the same widget tree: the application window, whose
// content holds the header bar above a filling QevCell (overflow hidden),
// whose single child is the root GtkFixed of the window's root node. Window
// facts go back to the core as node events: the content size (26), a close
// request (38), the window's active state (39) and the application-wide
// active state as lifecycle phases (37).
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_core/windows/window_spec.hpp"
#include "qev_gtk/backend_record.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_gtk {

inline constexpr double kAssumedHeaderHeight = 47.0;

enum class WindowRole : uint8_t { Main = 0, Secondary = 1 };

struct BuiltWindow {
    ObjectRef<GtkWindow> window;
    ObjectRef<GtkWidget> root;    // the root GtkFixed
    GtkWidget* header = nullptr;  // owned by the window
};

BuiltWindow build_main_window(GtkApplication* application, const std::string& title,
                              WindowRole role, uint64_t root_node, double width, double height);

qev_core::tree::WindowSetup setup_window(BackendRecord& record, uint64_t root_node,
                                         const qev_core::windows::WindowSpec& spec,
                                         bool fixed_size);
// Closes the window whose root is the widget; the main window is destroyed
// at once (its close request is the core's to answer).
void close_window(BackendRecord& record, GtkWidget* root);
void present_window(BackendRecord& record, GtkWidget* root);
// Gives a further window whose root is the widget that content size (its
// header bar comes on top); other widgets: nothing.
void resize_window(BackendRecord& record, GtkWidget* root, double width, double height);
void set_window_title(BackendRecord& record, GtkWidget* widget, const std::string& title);
// Destroys every listed window whose root is the widget.
void destroy_closed_windows(BackendRecord& record, GtkWidget* widget);

// The window's content cell is never narrower than what the filling cells
// placed in it ask for (a split's columns ask for what their pages need to
// place every control whole), so the window never cuts a control off; the
// header bar asks for its own.
void follow_placed_minimum(GtkWidget* content);

// The header bar of the widget's window, or null.
GtkWidget* toolbar_record(GtkWidget* widget);
// Default width, and default height minus the header's allocated height
// (47 while it has none), at least 0.
qev_core::Size window_content_size(GtkWindow* window, GtkWidget* header);

// Shows a cover over the main window's content (put into `main_root` at the
// content's size, following later window resizes) or hides it, telling its
// node the size or that it closed.
void apply_cover_update(GtkWidget* cover, GtkWidget* main_root,
                        const qev_spec::CoverUpdate& update);
// The cover's node, registered when the cover is created; a later
// registration of the same widget replaces an earlier one.
void register_cover(GtkWidget* cover, uint64_t node);
std::optional<uint64_t> cover_node_of(GtkWidget* widget);
qev_core::Size widget_size(GtkWidget* widget);

void set_cursor(GtkWidget* widget, const qev_core::tree::Cursor& cursor);
// The cursor name of a named shape (1..24), or null.
const char* cursor_name(uint8_t shape) noexcept;

// Posts DidBecomeActive or WillResignActive to the first root when whether
// some application window is active changed since the last check.
void app_activity_check(GtkApplication* application);

// Called with a window before the backend destroys it.
using WindowTeardownHook = qev::SharedFn<void(GtkWindow* window)>;
void add_window_teardown_hook(WindowTeardownHook hook);

}  // namespace qev_gtk
