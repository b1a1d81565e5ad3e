// BackendState: the backend's per-thread record beside its widgets.
//
// GTK owns the widgets through its widget tree and the native tree holds one
// reference per node's widget; this record keeps what GTK cannot store for
// the backend: the event sink, the positions and transforms of placed
// children, the window fillers, the decoded images, the menus' popovers, the
// header bars and their toolbars, the open dialogs and the activity flag.
// Every member sits behind its own borrow flag; an operation borrows one
// member for one step and releases it before it calls out (the sink,
// callbacks, GTK calls that emit signals).
//
// Every table of the backend that holds GObject references is a member here,
// so that the run's teardown releases them all, in its fixed order, while
// GTK is still up. C++ values kept beside a widget without a GObject
// reference live in `ObjectStates` registries (qev_gtk/renderer_support.hpp) instead;
// they go with the widget and, at teardown, before these tables.
//
// Lifecycle: created on the first access from a thread, torn down explicitly
// by `teardown_backend_state` when the toolkit run returns (never by a
// thread-exit destructor after GTK is gone). Access during teardown is a
// programming error; a later run starts from a fresh state.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {

using EventSink = qev::SharedFn<void(uint64_t target, qev_core::tree::NodeEvent event)>;

// A position placed in a parent container (32-bit floats, as GTK takes them).
struct PlacedPosition {
    ObjectRef<GtkWidget> widget;
    float x = 0.0f;
    float y = 0.0f;
};

// The animations running on a widget and the transform it carries.
struct MotionRecord {
    ObjectRef<GtkWidget> widget;
    ObjectRef<GObject> fade_animation;
    ObjectRef<GObject> move_animation;
    qev_core::tree::ChildTransform transform;
};

// A widget whose size follows the main window's content size.
struct WindowFiller {
    ObjectRef<GtkWidget> widget;
    uint64_t node = 0;
};

using WidgetKey = const void*;

struct NavHost;
struct InspectorRecord;
struct ToolbarRecord;     // toolbar.cpp
struct DialogCompletion;  // dialogs.cpp

// A navigation host's record under its outer widget (which it keeps alive).
struct NavContainerEntry {
    ObjectRef<GtkWidget> host;
    std::shared_ptr<NavHost> record;
};

struct BackendState {
    qev::BorrowCell<std::optional<EventSink>> event_sink{"the backend's event sink"};
    qev::BorrowCell<std::unordered_map<WidgetKey, PlacedPosition>> placed_positions{
        "the backend's placed positions"};
    qev::BorrowCell<std::unordered_map<WidgetKey, MotionRecord>> motion_records{
        "the backend's motion records"};
    // Navigation hosts and inspector hosts (their records are described in
    // nav_hosts.hpp); both hold the widgets placed in them.
    qev::BorrowCell<std::unordered_map<WidgetKey, NavContainerEntry>> nav_containers{
        "the backend's navigation containers"};
    qev::BorrowCell<std::unordered_map<WidgetKey, std::shared_ptr<InspectorRecord>>> split_hosts{
        "the backend's inspector hosts"};
    qev::BorrowCell<std::vector<WindowFiller>> window_fillers{"the backend's window fillers"};
    // The frame clock whose "after-paint" counts painted frames (the main
    // root's, followed when the root moves to another window) and the
    // handler connected there.
    WeakObjectRef<GdkFrameClock> frame_clock;
    gulong after_paint_handler = 0;
    bool styles_installed = false;
    bool app_active = false;
    // Frame ticks: frames painted since the handler was connected, and the
    // frame number a pending request waits for.
    uint64_t painted_frames = 0;
    bool frame_pending = false;
    uint64_t awaited_frame = 0;
    // The tint classes whose shared rule is installed on the display (the
    // display keeps the providers).
    qev::BorrowCell<std::set<std::string>> tint_providers{"the backend's tint providers"};
    // Decoded images by image key (images.hpp).
    qev::BorrowCell<std::unordered_map<uint64_t, ImageRecord>> image_records{
        "the backend's image records"};
    // Context menus and navigation menus (menus.hpp): each widget's context
    // popover, each navigation-menu list box's row popovers in row order, and
    // the installed menu bar.
    qev::BorrowCell<std::unordered_map<GtkWidget*, ObjectRef<GtkWidget>>> context_popovers{
        "the backend's context popovers"};
    qev::BorrowCell<std::unordered_map<GtkWidget*, std::vector<ObjectRef<GtkWidget>>>>
        nav_menu_popovers{"the backend's navigation-menu row popovers"};
    qev::BorrowCell<ObjectRef<GtkWidget>> menu_bar{"the backend's installed menu bar"};
    // Each window's header bar, and the toolbar installed in it (toolbar.hpp).
    qev::BorrowCell<std::unordered_map<WidgetKey, ObjectRef<GtkWidget>>> header_bars{
        "the backend's header bars"};
    qev::BorrowCell<std::unordered_map<GtkWindow*, std::shared_ptr<ToolbarRecord>>> header_toolbars{
        "the backend's header-bar toolbars"};
    // Open alerts and prompts by request id, and open file choosers, held
    // weakly: a chooser holds itself while it is shown (dialogs.hpp).
    qev::BorrowCell<std::unordered_map<uint64_t, std::shared_ptr<DialogCompletion>>>
        pending_completions{"the backend's pending completions"};
    qev::BorrowCell<std::unordered_map<uint64_t, WeakObjectRef<GObject>>> file_choosers{
        "the backend's open file choosers"};
};

// The calling thread's backend state, created on first use.
BackendState& backend_state();

// True while the calling thread has a backend state that is not being torn
// down: GObject notifications that may come after the teardown (a window
// finalised later) ask this before they touch the tables.
bool backend_state_live();

// Drops every table entry (and the GObject references they hold) in a fixed
// order; later access is a programming error.
void teardown_backend_state();

// Installs the event sink, releasing the one installed before.
void set_event_sink(EventSink sink);

}  // namespace qev_gtk
