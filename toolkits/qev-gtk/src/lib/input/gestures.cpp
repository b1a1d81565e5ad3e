// Pointer controllers installed on request and the secondary-press menu.
//
// Each controller has its handler state (the target node and, for drags and
// hovering, the remembered point) kept beside it, so the state lives exactly
// as long as the controller; its handlers are given the state itself, so
// they reach it without a lookup.
#include "lib/input/gestures.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/base/widget_helpers.hpp"
#include "lib/menus/popup_menu.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

namespace events = qev_core::tree::events;
using qev_core::menu::MenuEntry;
using qev_core::menu::MenuProvider;

using events::GesturePhase;

// The target node and the point a drag started at or a hover last saw.
struct PointerState {
    uint64_t node = 0;
    double x = 0.0;
    double y = 0.0;
};

ObjectStates<std::shared_ptr<PointerState>>& pointer_states() {
    static thread_local auto states = ObjectStates<std::shared_ptr<PointerState>>::create();
    return states;
}

// Gives `controller` its handler state; it is released with the controller.
PointerState* attach_state(gpointer controller, uint64_t node) {
    auto state = std::make_shared<PointerState>(PointerState{node});
    PointerState* handed = state.get();
    pointer_states().insert(controller, std::move(state));
    return handed;
}

PointerState& state_of(gpointer data) {
    return *static_cast<PointerState*>(data);
}

// The controllers installed on request, kept beside their widget: bit `code`
// is set for each controller code installed.
ObjectStates<uint32_t>& gesture_controllers() {
    static thread_local auto installed = ObjectStates<uint32_t>::create();
    return installed;
}

// Each widget carrying the press controllers and its menu provider.
ObjectStates<MenuProvider>& press_menus() {
    static thread_local auto menus = ObjectStates<MenuProvider>::create();
    return menus;
}

// Every code the core does not name for another controller asks for a tap, so
// all of them share the tap's pair.
uint8_t controller_code(uint8_t code) {
    switch (code) {
        case kGestureDrag:
        case kGestureHover:
        case kGesturePinch:
        case kGestureScroll:
            return code;
        default:
            return kGestureTap;
    }
}

// ---- Tap ----

void on_released(GtkGestureClick*, int, double x, double y, gpointer data) noexcept {
    ffi_guard_void([&] { emit_node_event(state_of(data).node, events::Tap{x, y}); });
}

// ---- Drag: deltas from the start point of the current drag ----

void on_drag_begin(GtkGestureDrag*, double x, double y, gpointer data) noexcept {
    ffi_guard_void([&] {
        PointerState& s = state_of(data);
        s.x = x;
        s.y = y;
        emit_node_event(s.node, events::Drag{x, y, 0.0, 0.0, GesturePhase::Began});
    });
}

void post_drag(gpointer data, double dx, double dy, GesturePhase phase) {
    const PointerState& s = state_of(data);
    emit_node_event(s.node, events::Drag{s.x + dx, s.y + dy, dx, dy, phase});
}

void on_drag_update(GtkGestureDrag*, double dx, double dy, gpointer data) noexcept {
    ffi_guard_void([&] { post_drag(data, dx, dy, GesturePhase::Changed); });
}

void on_drag_end(GtkGestureDrag*, double dx, double dy, gpointer data) noexcept {
    ffi_guard_void([&] { post_drag(data, dx, dy, GesturePhase::Ended); });
}

// ---- Hover: "leave" carries no point, so the last one is kept ----

void post_hover(gpointer data, double x, double y, GesturePhase phase) {
    PointerState& s = state_of(data);
    s.x = x;
    s.y = y;
    emit_node_event(s.node, events::Hover{x, y, phase});
}

void on_enter(GtkEventControllerMotion*, double x, double y, gpointer data) noexcept {
    ffi_guard_void([&] { post_hover(data, x, y, GesturePhase::Began); });
}

void on_motion(GtkEventControllerMotion*, double x, double y, gpointer data) noexcept {
    ffi_guard_void([&] { post_hover(data, x, y, GesturePhase::Changed); });
}

void on_leave(GtkEventControllerMotion*, gpointer data) noexcept {
    ffi_guard_void([&] {
        const PointerState& s = state_of(data);
        emit_node_event(s.node, events::Hover{s.x, s.y, GesturePhase::Ended});
    });
}

// ---- Pinch ----

void post_pinch(GtkGesture* gesture, gpointer data, double scale, GesturePhase phase) {
    double x = 0.0;
    double y = 0.0;
    if (!gtk_gesture_get_bounding_box_center(gesture, &x, &y)) x = y = 0.0;
    emit_node_event(state_of(data).node, events::Pinch{scale, x, y, phase});
}

void on_zoom_begin(GtkGesture* gesture, GdkEventSequence*, gpointer data) noexcept {
    ffi_guard_void([&] { post_pinch(gesture, data, 1.0, GesturePhase::Began); });
}

void on_scale_changed(GtkGestureZoom* gesture, double scale, gpointer data) noexcept {
    ffi_guard_void([&] { post_pinch(GTK_GESTURE(gesture), data, scale, GesturePhase::Changed); });
}

void on_zoom_end(GtkGesture* gesture, GdkEventSequence*, gpointer data) noexcept {
    ffi_guard_void([&] {
        post_pinch(gesture, data, gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(gesture)),
                   GesturePhase::Ended);
    });
}

// ---- Scroll: content follows the fingers, so the deltas are negated ----

void post_scroll_edge(gpointer data, GesturePhase phase) {
    emit_node_event(state_of(data).node, events::Scroll{0.0, 0.0, 0.0, 0.0, phase});
}

void on_scroll_begin(GtkEventControllerScroll*, gpointer data) noexcept {
    ffi_guard_void([&] { post_scroll_edge(data, GesturePhase::Began); });
}

gboolean on_scroll(GtkEventControllerScroll* controller, double dx, double dy,
                   gpointer data) noexcept {
    ffi_guard_void([&] {
        const double f = scroll_factor(gtk_event_controller_scroll_get_unit(controller));
        emit_node_event(state_of(data).node,
                        events::Scroll{-f * dx, -f * dy, 0.0, 0.0, GesturePhase::Changed});
    });
    return TRUE;  // handled, also after a contained failure
}

void on_scroll_end(GtkEventControllerScroll*, gpointer data) noexcept {
    ffi_guard_void([&] { post_scroll_edge(data, GesturePhase::Ended); });
}

// ---- Installing ----

template <class Handler>
void connect(gpointer controller, const char* signal, Handler handler, PointerState* state) {
    g_signal_connect(controller, signal, G_CALLBACK(handler), state);
}

GtkEventController* make_controller(uint8_t code, uint64_t node) {
    switch (code) {
        case kGestureDrag: {
            GtkGesture* drag = gtk_gesture_drag_new();
            PointerState* s = attach_state(drag, node);
            connect(drag, "drag-begin", on_drag_begin, s);
            connect(drag, "drag-update", on_drag_update, s);
            connect(drag, "drag-end", on_drag_end, s);
            return GTK_EVENT_CONTROLLER(drag);
        }
        case kGestureHover: {
            GtkEventController* motion = gtk_event_controller_motion_new();
            PointerState* s = attach_state(motion, node);
            connect(motion, "enter", on_enter, s);
            connect(motion, "motion", on_motion, s);
            connect(motion, "leave", on_leave, s);
            return motion;
        }
        case kGesturePinch: {
            GtkGesture* zoom = gtk_gesture_zoom_new();
            PointerState* s = attach_state(zoom, node);
            connect(zoom, "begin", on_zoom_begin, s);
            connect(zoom, "scale-changed", on_scale_changed, s);
            connect(zoom, "end", on_zoom_end, s);
            return GTK_EVENT_CONTROLLER(zoom);
        }
        case kGestureScroll: {
            GtkEventController* scroll =
                gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
            PointerState* s = attach_state(scroll, node);
            connect(scroll, "scroll-begin", on_scroll_begin, s);
            connect(scroll, "scroll", on_scroll, s);
            connect(scroll, "scroll-end", on_scroll_end, s);
            return scroll;
        }
        default: {
            GtkGesture* click = gtk_gesture_click_new();
            connect(click, "released", on_released, attach_state(click, node));
            return GTK_EVENT_CONTROLLER(click);
        }
    }
}

// ---- Secondary-press menu ----

// The provider is looked up at every press, so a replaced one takes effect
// without touching the controllers; the widget is the controller's own.
void show_press_menu(GtkEventController* controller, double x, double y) {
    GtkWidget* widget = gtk_event_controller_get_widget(controller);
    if (widget == nullptr) return;
    const std::optional<MenuProvider> provider = press_menus().get(widget);
    if (!provider || !*provider) return;
    const std::vector<MenuEntry> entries = (*provider)(x, y);
    if (!entries.empty()) popup_menu(widget, entries, x, y);
}

void on_secondary_pressed(GtkGestureClick* gesture, int, double x, double y, gpointer) noexcept {
    ffi_guard_void([&] { show_press_menu(GTK_EVENT_CONTROLLER(gesture), x, y); });
}

void on_long_pressed(GtkGestureLongPress* gesture, double x, double y, gpointer) noexcept {
    ffi_guard_void([&] { show_press_menu(GTK_EVENT_CONTROLLER(gesture), x, y); });
}

}  // namespace

double scroll_factor(GdkScrollUnit unit) noexcept {
    return unit == GDK_SCROLL_UNIT_WHEEL ? kWheelStep : 1.0;
}

void install_gestures(GtkWidget* widget, uint64_t node, uint8_t code) {
    if (widget == nullptr) return;
    const uint8_t installed = controller_code(code);
    const uint32_t bit = uint32_t{1} << installed;
    const uint32_t codes = gesture_controllers().get(widget).value_or(0);
    if ((codes & bit) != 0) return;
    gesture_controllers().insert(widget, codes | bit);
    gtk_widget_add_controller(widget, make_controller(installed, node));
}

void secondary_press_menu(GtkWidget* widget, MenuProvider provider) {
    if (widget == nullptr) return;
    // A later provider replaces the earlier one; the controllers stay.
    const bool carried = press_menus().contains(widget);
    press_menus().insert(widget, std::move(provider));
    if (carried) return;
    gtk_widget_set_can_target(widget, TRUE);
    const MenuPresses presses = add_menu_presses(widget);
    g_signal_connect(presses.click, "pressed", G_CALLBACK(on_secondary_pressed), nullptr);
    g_signal_connect(presses.long_press, "pressed", G_CALLBACK(on_long_pressed), nullptr);
}

}  // namespace qev_gtk
