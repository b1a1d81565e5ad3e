// Pointer input installed on request: tap, drag, hover, pinch and scroll
// controllers that post node events, and the menu a node shows on a
// secondary press.
//
// Invariants:
// 1. A live widget carries at most one controller per gesture code; the
//    codes installed are kept beside the widget (renderer_support.hpp) and go
//    with it, so a widget released and asked again gets its controllers anew.
// 2. A widget carries the two press controllers at most once; its menu
//    provider is kept beside it, and a later provider replaces the earlier
//    one and is used by the controllers already there.
// 3. Every handler body runs inside the FFI guard; the scroll handler
//    answers "handled" even after a contained failure.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "qev_core/menu/menu_entry.hpp"

namespace qev_gtk {

// Gesture codes, as the core sends them; any other code asks for a tap.
inline constexpr uint8_t kGestureTap = 0;
inline constexpr uint8_t kGestureDrag = 2;
inline constexpr uint8_t kGestureHover = 3;
inline constexpr uint8_t kGesturePinch = 4;
inline constexpr uint8_t kGestureScroll = 5;

// A wheel step, in logical pixels, of the scroll events' deltas.
inline constexpr double kWheelStep = 40.0;

// What a scroll delta in `unit` is multiplied by: a wheel step for wheel
// units, 1 for surface pixels (touchpads).
double scroll_factor(GdkScrollUnit unit) noexcept;

// Adds the controller for `code` to `widget`, posting its events to `node`;
// nothing when the widget already has one for that code.
void install_gestures(GtkWidget* widget, uint64_t node, uint8_t code);

// Shows the menu `provider` answers for the press point on a secondary
// (button 3) press or a long press on `widget`.
void secondary_press_menu(GtkWidget* widget, qev_core::menu::MenuProvider provider);

}  // namespace qev_gtk
