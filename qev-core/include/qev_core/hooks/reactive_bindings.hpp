// Reactive bindings that need core types: the picker's selected-index event
// binding and the current-window slot of the reactive runtime.
#pragma once

#include <cstdint>

#include "qev_core/tree/node_event.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_core::hooks {

// Under `owner`, writes the index of a selected-index event with a
// non-negative index into `index`; any other event, or a negative index,
// writes nothing. A disposed signal notes the binding's call site.
void set_from_event(qev_reactive::OwnerKey owner, qev_reactive::Signal<uint64_t> index,
                    const tree::NodeEvent& event,
                    qev_reactive::CallSite at = qev_reactive::CallSite::current());

// Points the reactive runtime's current-window slot of this thread at the
// core state's current window, for window builds.
void install_current_window_slot();

}  // namespace qev_core::hooks
