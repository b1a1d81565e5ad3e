// Keyboard focus, canvas keys, scrolling to reveal a rectangle and frame
// ticks.
//
// Focus: `focus_widget` grabs focus at once on a mapped widget; on one that
// is not mapped yet it connects a one-shot "map" handler that grabs focus
// when the widget first maps and then disconnects itself. Unfocusing clears
// the root's focus only when the widget holds it or contains the focus.
//
// Canvas keys: a canvas forwards arrows (whatever modifiers are held) and the
// digits 0-9 (only without Control, Alt, Super or Meta), and only for nodes
// in the key-target set; every other key is left to GTK.
//
// Frame ticks: `request_frame` is polled until it answers true; it asks GTK
// for at most one paint at a time and counts painted frames through an
// "after-paint" handler on the main root's frame clock, moved to the new
// clock when the root moves to another window.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "qev_core/layout/geometry.hpp"
#include "qev_gtk/backend_record.hpp"

namespace qev_gtk {

enum class FocusRequest : uint8_t { Focus, Unfocus };

// Moves keyboard focus to the widget, or takes it away from it.
void focus_widget(GtkWidget* widget, FocusRequest request);

// The modifier bits a key event's state is limited to before it is read.
inline constexpr guint kKnownModifierMask = 0x1c001f0f;

// The node-event modifier byte of a (limited) modifier state: bit 0 Shift,
// bit 1 Control, bit 2 Alt.
constexpr uint8_t key_modifier_byte(guint state) noexcept {
    return static_cast<uint8_t>(((state >> 1) & 6) | (state & 1));
}

// A key a canvas forwards: its name and modifier byte.
struct CanvasKey {
    std::string name;
    uint8_t modifiers = 0;
    friend bool operator==(const CanvasKey&, const CanvasKey&) = default;
};

// The name and modifier byte of a key press on a canvas; none for a key the
// canvas leaves to GTK.
std::optional<CanvasKey> canvas_key(guint keyval, guint state);

// The body of the canvas's "key-pressed" handler: posts a key event to the
// node when the key has a name and the node is a key target; answers
// whether it posted (stop) or the key goes on to GTK (proceed).
bool forward_canvas_key(uint64_t node, guint keyval, guint state);

// A canvas's focus, press and key controllers: a press grabs focus, and
// key presses go through `forward_canvas_key` to the node.
void add_canvas_controllers(GtkWidget* canvas, uint64_t node);

// The new value of a scroll adjustment showing [start, end] when its value is
// `value` and its page size `page`: scrolled just enough to show the end, but
// never so far that the start leaves the page; unchanged when visible.
double reveal_value(double value, double page, double start, double end) noexcept;

// Scrolls a GtkScrolledWindow so the rectangle (in the scrolled content's
// coordinates) is visible, vertically first; other widgets are left alone.
void scroll_adjust(GtkWidget* widget, const qev_core::Rect& rect);

// True when nothing is awaited (no main root, or no frame clock yet) or the
// awaited frame has been painted; false while a requested frame is pending.
bool request_frame(BackendRecord& record);

// Counts one painted frame (the body of the "after-paint" handler).
void count_painted_frame();

}  // namespace qev_gtk
