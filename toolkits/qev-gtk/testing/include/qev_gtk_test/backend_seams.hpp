// The backend's own operations that GUI tests and benchmarks outside the
// backend call while they stand in for a launch: the event sink, the
// backend's teardown, and the cell that hosts a subtree.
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

}  // namespace qev_gtk_test
