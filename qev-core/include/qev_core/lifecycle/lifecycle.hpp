// Lifecycle phases: registration of phase handlers and their delivery.
//
// Terms. A phase is one byte (the table below); its name is also its text in
// log lines. Handlers register per phase with `on_lifecycle` and run in
// registration order.
//
// Invariants.
// 1. One delivery runs every handler of its phase inside one reactive batch,
//    so their writes cause at most one flush, after the last handler.
// 2. Delivery works on a copy of the handler list: a handler registered during
//    a delivery first runs at the next delivery of its phase.
// 3. A failing handler is contained on its own: it is logged, the others still
//    run, and the reactive runtime's transient state is reset after the batch.
// 4. WillTerminate reaches its handlers at most once per process, whichever of
//    its triggers (last primary window closed, toolkit shutdown) comes first.
// 5. The warning about a phase the backend never delivers is given at most
//    once per thread and phase.
#pragma once

#include <cstdint>
#include <vector>

#include "qev/shared_fn.hpp"

namespace qev_core::lifecycle {

enum class LifecyclePhase : uint8_t {
    WillLaunch = 0,
    DidLaunch = 1,
    DidBecomeActive = 2,
    WillResignActive = 3,
    WillEnterForeground = 4,
    DidEnterBackground = 5,
    DidReceiveMemoryWarning = 6,
    WillTerminate = 7,
};

using PhaseHandler = qev::SharedFn<void()>;

// "WillLaunch", "DidLaunch", ...; a code outside the table gives "Unknown".
const char* phase_name(uint8_t phase) noexcept;

// Appends the handler to the phase's list.
void on_lifecycle(LifecyclePhase phase, PhaseHandler handler);

// Runs the phase's handlers (nothing at all when it has none). A phase
// outside the table, as a backend may deliver, runs nothing unless handlers
// were registered under its code.
void deliver(LifecyclePhase phase);

// Runs the handlers in one batch, each contained on its own; answers whether
// every one of them returned normally. Used by `deliver`.
bool run_phase_handlers(uint8_t phase, const std::vector<PhaseHandler>& handlers);

// A copy of the phase's handler list (empty when it has none).
std::vector<PhaseHandler> phase_handlers(uint8_t phase);
// The phases that have a handler list, in ascending order.
std::vector<uint8_t> registered_phases();

// Whether the installed tree delivers the phase; without a tree, every phase
// but 4, 5 and 6.
bool lifecycle_supported(uint8_t phase);

// Warns once per phase about registered handlers the backend never delivers.
void warn_undelivered_phases();

// Points the event pump's lifecycle slot at `deliver`.
void install_pump_delivery();

namespace detail {
// Forgets that WillTerminate was delivered, and this thread's handlers and
// warnings; for tests that deliver phases several times in one process.
void reset_for_tests();
}  // namespace detail

}  // namespace qev_core::lifecycle
