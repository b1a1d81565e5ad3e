// The backend's own operations that GUI tests and benchmarks outside the
// backend call while they stand in for a launch: the event sink, the
// backend's teardown, the cell that hosts a subtree, and the caret's blink.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "qev/shared_fn.hpp"
#include "qev_core/tree/node_event.hpp"

namespace qev_gtk_test {

// What the backend calls with each node event it posts (the launch installs
// the core's event pump).
using EventSink = qev::SharedFn<void(uint64_t target, qev_core::tree::NodeEvent event)>;

// Installs the calling thread's event sink, releasing the one installed
// before; an empty sink drops the events.
void set_event_sink(EventSink sink);

// Drops the calling thread's backend tables in the order a toolkit run does
// when it returns; the next access starts from a fresh state.
void teardown_backend_state();

// A new filling cell, as window content (floating reference).
GtkWidget* filling_cell();

// Whether `widget` is one of the backend's cells.
bool is_cell(GtkWidget* widget) noexcept;

// Blinks the carets of text fields on a timer, as a launch does, instead of
// GTK's frame-clock animation; answers false when the user's settings ask
// for a steady caret. Once per process, after GTK is initialised.
bool blink_carets_on_timer();

}  // namespace qev_gtk_test
