// The text caret's blinking, kept on a timer.
//
// GTK 4.8 fades the caret of a focused text field from a tick callback, so
// the window's frame clock runs a frame every refresh interval for as long as
// the field has focus and blinks. Every key then waits for the next tick of
// that clock before its frame can start: half an interval on average. Here the
// caret blinks on and off from a timer instead, as the user's blink settings
// say, and the frame clock rests between keys.
//
// Invariants:
// 1. Installed once per process, after the display is open. When the user's
//    settings ask for no blinking, nothing changes: GTK shows a steady caret.
// 2. Otherwise GTK's own blinking is turned off, and each toplevel window's
//    focused text widget (a GtkText, inside any entry, or a GtkTextView)
//    blinks: shown for two thirds of the blink time, hidden for one third.
// 3. An edit, a cursor move, a focus change or the window's activation shows
//    the caret and starts the cycle again; after the blink timeout without
//    one, the caret stays shown and the timer stops until the next. While
//    the widget lacks the focus (its window inactive) or shows a selection,
//    the caret stays shown.
// 4. Only the focused widget carries the hiding style class; it leaves with
//    the focus, and no timer outlives its window.
#pragma once

#include <gtk/gtk.h>

namespace qev_gtk {

// Takes the caret's blinking over from GTK (invariants 1 and 2) for every
// toplevel window, those open now and those opened later. Answers whether
// the timer blinks the carets: false when the user's settings ask for a
// steady caret or no display is open.
bool blink_carets_on_timer();

// The style class that hides a caret during the off part of its blink.
inline constexpr const char* kCaretHiddenClass = "qev-caret-off";

// The blink's timings, taken from the user's settings by the call above.
struct CaretBlinkTimes {
    guint shown_ms = 800;
    guint hidden_ms = 400;
    gint64 timeout_us = 10 * G_USEC_PER_SEC;  // G_MAXINT64: blinks for ever
};
CaretBlinkTimes& caret_blink_times();

// Whether the caret of the window's focused text widget is blinking now (its
// timer runs).
bool caret_blinking(GtkWindow* window);

}  // namespace qev_gtk
