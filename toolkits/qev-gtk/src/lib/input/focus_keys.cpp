// Keyboard focus, canvas keys, scrolling to reveal a rectangle and frame
// ticks.
#include "lib/input/focus_keys.hpp"

#include <algorithm>

#include "lib/base/handlers.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/borrow_cell.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_spec/key_targets.hpp"

namespace qev_gtk {

namespace {

// The id of a widget's one-shot "map" handler; 0 once it has run.
struct OneShotFocus {
    // Filled in after the connection is made, because the handler needs its own id to disconnect
    // itself.
    qev::BorrowCell<gulong> handler{"a one-shot focus handler", gulong{0}};
};

// Runs outside the guard: it calls no framework code.
void on_first_map(GtkWidget* widget, gpointer data) noexcept {
    auto* cell = static_cast<OneShotFocus*>(data);
    gtk_widget_grab_focus(widget);
    // The id is taken out and the borrow ends within this statement, before the disconnect that
    // can free the cell.
    const gulong id = std::exchange(*cell->handler.borrow_mut(), gulong{0});
    // Disconnecting frees the cell once this emission ends; it is not used
    // after this line.
    if (id != 0) g_signal_handler_disconnect(widget, id);
}

void on_after_paint(GdkFrameClock*, gpointer) noexcept {
    ffi_guard_void([] { count_painted_frame(); });
}

// The node of a canvas's key handler.
struct CanvasTarget {
    uint64_t node;
};

void on_canvas_pressed(GtkGestureClick* gesture, int, double, double, gpointer) noexcept {
    ffi_guard_void([&] {
        // Key events go to the focused widget, so a click has to focus the canvas before its key
        // controller can receive any.
        gtk_widget_grab_focus(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)));
    });
}

gboolean on_canvas_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                       gpointer data) noexcept {
    return ffi_guard(FALSE, [&]() -> gboolean {
        // TRUE stops the event here; FALSE lets other handlers and shortcuts have a key the canvas
        // does not use.
        return forward_canvas_key(static_cast<CanvasTarget*>(data)->node, keyval, state) ? TRUE
                                                                                         : FALSE;
    });
}

bool is_arrow(guint keyval) noexcept {
    switch (keyval) {
        case GDK_KEY_Left:
        // The keypad arrows have key values of their own, sent when Num Lock is off.
        case GDK_KEY_KP_Left:
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return true;
        default:
            return false;
    }
}

const char* arrow_name(guint keyval) noexcept {
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return "ArrowLeft";
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return "ArrowUp";
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return "ArrowRight";
        // Both down keys end up here, and so would any other key, so callers must check is_arrow
        // first.
        default:
            return "ArrowDown";
    }
}

void adjust_to_reveal(GtkAdjustment* adjustment, double start, double end) {
    if (adjustment == nullptr) return;
    // GTK clamps the value to the adjustment's range, so a rectangle beyond the content scrolls no
    // further than the edge.
    gtk_adjustment_set_value(adjustment,
                             reveal_value(gtk_adjustment_get_value(adjustment),
                                          gtk_adjustment_get_page_size(adjustment), start, end));
}

}  // namespace

void focus_widget(GtkWidget* widget, FocusRequest request) {
    if (widget == nullptr) return;
    if (request == FocusRequest::Focus) {
        // An unmapped widget cannot take the focus yet, so the request waits for its first "map"
        // signal.
        if (gtk_widget_get_mapped(widget)) {
            gtk_widget_grab_focus(widget);
            return;
        }
        auto* cell = new OneShotFocus;
        // The connection owns the cell and frees it with the handler, so nothing is left behind if
        // the widget is destroyed without being mapped.
        const gulong id = connect_owned(widget, "map", G_CALLBACK(&on_first_map), cell);
        *cell->handler.borrow_mut() = id;
        return;
    }
    const GtkStateFlags flags = gtk_widget_get_state_flags(widget);
    // Clearing the root's focus affects the whole window, so it is done only when the focus is on
    // this widget or inside it; otherwise another widget would lose it.
    if ((flags & (GTK_STATE_FLAG_FOCUSED | GTK_STATE_FLAG_FOCUS_WITHIN)) == 0) return;
    if (GtkRoot* root = gtk_widget_get_root(widget)) gtk_root_set_focus(root, nullptr);
}

std::optional<CanvasKey> canvas_key(guint keyval, guint state) {
    state &= kKnownModifierMask;
    const uint8_t modifiers = key_modifier_byte(state);
    // Arrows are answered before the command modifiers are checked, so Ctrl+Left is forwarded with
    // its modifier byte while Ctrl+5 is refused below.
    if (is_arrow(keyval)) return CanvasKey{arrow_name(keyval), modifiers};
    constexpr guint kCommandModifiers =
        GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    if ((state & kCommandModifiers) != 0) return std::nullopt;
    // Going through the character accepts keypad digits as well as those of the main row. A
    // shifted digit key that types a symbol gives none.
    const guint32 ch = gdk_keyval_to_unicode(keyval);
    if (ch >= '0' && ch <= '9') return CanvasKey{std::string(1, static_cast<char>(ch)), modifiers};
    return std::nullopt;
}

bool forward_canvas_key(uint64_t node, guint keyval, guint state) {
    std::optional<CanvasKey> key = canvas_key(keyval, state);
    // A node that is not a key target leaves the key unhandled, and no event is emitted.
    if (!key || !qev_spec::is_key_target(node)) return false;
    emit_node_event(node, qev_core::tree::events::KeyPressed{std::move(key->name), key->modifiers});
    return true;
}

double reveal_value(double value, double page, double start, double end) noexcept {
    // Scrolls by the least amount that shows the range. With value 100 and page 200, a range of
    // 350 to 400 ends past 300, so the value becomes 400 - 200 = 200.
    const double candidate = end > value + page ? end - page : value;
    // The start wins when both ends cannot fit: for 350 to 650 with page 200 the candidate is 450,
    // but the result is 350. A range starting above the view, say at 50, moves the value back to
    // 50.
    return std::min(start, candidate);
}

void scroll_adjust(GtkWidget* widget, const qev_core::Rect& rect) {
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(widget);
    // Each axis is adjusted separately, so one that already shows the rectangle keeps its
    // position.
    adjust_to_reveal(gtk_scrolled_window_get_vadjustment(scrolled), rect.y, rect.y + rect.height);
    adjust_to_reveal(gtk_scrolled_window_get_hadjustment(scrolled), rect.x, rect.x + rect.width);
}

// Meant to be called repeatedly: the first call asks for a frame and answers false, later calls
// answer false until that frame is painted, then one answers true and clears the request. The call
// after that starts a new wait.
bool request_frame(BackendRecord& record) {
    GtkWidget* root = record.main_root.get();
    // Without a root or a frame clock no paint can be counted, so the answer is true and the
    // caller does not wait for a frame that cannot come.
    if (root == nullptr) return true;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(root);
    if (clock == nullptr) return true;
    BackendState& state = backend_state();
    // The root may have moved to a window with another frame clock: the
    // count follows the current clock, and a frame awaited from the old one
    // is asked of the new one.
    const ObjectRef<GdkFrameClock> counted = state.frame_clock.lock();
    if (counted.get() != clock) {
        // The weak reference is empty when the old clock is gone, and its handler went with it, so
        // there is nothing to disconnect.
        if (counted && state.after_paint_handler != 0)
            g_signal_handler_disconnect(counted.get(), state.after_paint_handler);
        state.after_paint_handler =
            g_signal_connect(clock, "after-paint", G_CALLBACK(&on_after_paint), nullptr);
        state.frame_clock = WeakObjectRef<GdkFrameClock>(clock);
        if (state.frame_pending) {
            gtk_widget_queue_draw(root);
            gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
        }
    }
    if (state.frame_pending) {
        // Several frames may pass between two calls, so the count is compared by order and not for
        // equality.
        if (state.painted_frames < state.awaited_frame) return false;
        state.frame_pending = false;
        return true;
    }
    state.frame_pending = true;
    // With 7 frames painted this waits for the count to reach 8. The count carries on when the
    // clock changes, so the target stays valid.
    state.awaited_frame = state.painted_frames + 1;
    // The redraw gives the frame something to paint, and the phase request makes the clock run
    // one.
    gtk_widget_queue_draw(root);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    return false;
}

void count_painted_frame() {
    // Runs after each paint of the connected clock, whether or not a frame is awaited.
    ++backend_state().painted_frames;
}

void add_canvas_controllers(GtkWidget* canvas, uint64_t node) {
    handlers::add_focus_controller(canvas, node);
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(&on_canvas_pressed), nullptr);
    // The canvas takes ownership of the controller, here and for the keys below, so neither is
    // released in this function.
    gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    // The node is stored in a small object owned by the connection, so it lives as long as the key
    // handler.
    connect_owned(keys, "key-pressed", G_CALLBACK(&on_canvas_key), new CanvasTarget{node});
    gtk_widget_add_controller(canvas, keys);
}

}  // namespace qev_gtk
