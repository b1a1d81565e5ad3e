// Lifecycle handler lists, delivery in one batch with per-handler containment,
// and the warning about phases the backend never delivers.
#include "qev_core/lifecycle/lifecycle.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "qev/borrow_cell.hpp"
#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_core::lifecycle {
namespace {

constexpr const char* kTarget = "qev_core::lifecycle";
// The raw value that `deliver` compares against; this phase alone is held to a single delivery.
constexpr uint8_t kWillTerminate = static_cast<uint8_t>(LifecyclePhase::WillTerminate);

// Thread-local through `lifecycle_state`, so a handler registered on one thread is not found by a
// delivery on another. The ordered containers make `registered_phases` list phases in ascending
// number.
struct LifecycleState {
    qev::BorrowCell<std::map<uint8_t, std::vector<PhaseHandler>>> handlers{
        "the lifecycle handlers"};
    qev::BorrowCell<std::set<uint8_t>> warned{"the warned lifecycle phases"};
};

LifecycleState& lifecycle_state() {
    thread_local LifecycleState state;
    return state;
}

// Process-wide: the process terminates once, whichever thread or trigger says so.
std::atomic<bool> terminate_delivered{false};

}  // namespace

// The numbers are the raw `LifecyclePhase` values, so a change to that enum has to be matched
// here. A value above 7 gives "Unknown" instead of failing.
const char* phase_name(uint8_t phase) noexcept {
    switch (phase) {
        case 0:
            return "WillLaunch";
        case 1:
            return "DidLaunch";
        case 2:
            return "DidBecomeActive";
        case 3:
            return "WillResignActive";
        case 4:
            return "WillEnterForeground";
        case 5:
            return "DidEnterBackground";
        case 6:
            return "DidReceiveMemoryWarning";
        case 7:
            return "WillTerminate";
        default:
            return "Unknown";
    }
}

// Appends to the phase's list, so handlers run in registration order and one registered twice runs
// twice. Registering from inside a running handler is allowed: `deliver` works on a copy, and the
// newcomer joins from the next delivery.
void on_lifecycle(LifecyclePhase phase, PhaseHandler handler) {
    auto handlers = lifecycle_state().handlers.borrow_mut();
    (*handlers)[static_cast<uint8_t>(phase)].push_back(std::move(handler));
}

// Returns a copy so that the borrow ends before a handler runs; a handler that calls
// `on_lifecycle` then finds the cell free.
std::vector<PhaseHandler> phase_handlers(uint8_t phase) {
    auto handlers = lifecycle_state().handlers.borrow();
    const auto found = handlers->find(phase);
    if (found == handlers->end()) return {};
    return found->second;
}

std::vector<uint8_t> registered_phases() {
    auto handlers = lifecycle_state().handlers.borrow();
    std::vector<uint8_t> phases;
    for (const auto& [phase, list] : *handlers) phases.push_back(phase);
    return phases;
}

bool run_phase_handlers(uint8_t phase, const std::vector<PhaseHandler>& handlers) {
    // One failure makes the result false. `&=` still evaluates its right side, so the handlers
    // after a panicking one run as well.
    bool all_returned = true;
    qev_reactive::batch([&] {
        for (const PhaseHandler& handler : handlers) {
            // The reset runs once for the whole phase, in `deliver`.
            all_returned &= qev::guard(handler, [&](std::string_view) {
                QEV_WARN(kTarget,
                         "an on_lifecycle({}) handler panicked and was contained — the app "
                         "continues.",
                         phase_name(phase));
            });
        }
    });
    return all_returned;
}

void deliver(LifecyclePhase delivered) {
    const auto phase = static_cast<uint8_t>(delivered);
    // The exchange is reached for WillTerminate alone, and being atomic it lets one caller through
    // even when two threads deliver at once.
    if (phase == kWillTerminate && terminate_delivered.exchange(true)) return;
    const std::vector<PhaseHandler> handlers = phase_handlers(phase);
    if (handlers.empty()) return;
    // Runs after the batch has closed, and once however many handlers failed: three panics in one
    // phase still mean one reset.
    if (!run_phase_handlers(phase, handlers)) qev_reactive::reset_after_panic();
}

// The tree's own answer wins. When `try_with_tree` gives none, a fixed fallback applies: phase 5
// is reported as unsupported, phase 7 as supported.
bool lifecycle_supported(uint8_t phase) {
    if (const std::optional<bool> answer = tree::try_with_tree(
            [&](tree::NativeTree& t) { return t.lifecycle_supported(phase); })) {
        return *answer;
    }
    return phase != 4 && phase != 5 && phase != 6;
}

void warn_undelivered_phases() {
    for (const uint8_t phase : registered_phases()) {
        if (lifecycle_supported(phase)) continue;
        {
            auto warned = lifecycle_state().warned.borrow_mut();
            // `insert` reports false for a phase already in the set, so repeated calls warn once
            // per phase and thread. The inner scope ends the borrow before the log call.
            if (!warned->insert(phase).second) continue;
        }
        QEV_WARN(kTarget,
                 "an `on_lifecycle({})` handler was registered, but this backend never delivers "
                 "that phase, so it will not run. Guard it with `qev::lifecycle_supported(..)` or "
                 "a `qev::require_lifecycle!(..)` compile-time check (docs/lifecycle.md).",
                 phase_name(phase));
    }
}

void install_pump_delivery() {
    // Hooks `deliver` into the pump's service table; calling this again just stores an equivalent
    // function.
    tree::pump_services().deliver_lifecycle = [](LifecyclePhase phase) { deliver(phase); };
}

namespace detail {
void reset_for_tests() {
    terminate_delivered.store(false);
    // Declared outside the inner block so that it outlives the borrow: destroying a handler
    // destroys its captures, whose destructors may reach back into this state.
    std::map<uint8_t, std::vector<PhaseHandler>> dropped;
    {
        auto handlers = lifecycle_state().handlers.borrow_mut();
        dropped.swap(*handlers);
    }
    lifecycle_state().warned.borrow_mut()->clear();
    // `dropped` releases the handlers here, after the borrow has ended.
}
}  // namespace detail

}  // namespace qev_core::lifecycle
