// Hooks that the toolkit backend installs in the thread's runtime, and the
// slot through which window builds reach the core's current window.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"

namespace qev_reactive {

// Asks the main loop for one later call of the flush. Replaces the previous
// scheduler (an empty one removes it).
void set_flush_scheduler(qev::SharedFn<void()> scheduler);

// Hands an owned task to the backend's executor and returns an owned cancel
// handle. The runtime only keeps it.
using SpawnHook = qev::SharedFn<qev::AnyValue(qev::AnyValue task)>;
void set_spawn_hook(SpawnHook hook);
// The installed spawn hook (empty when none).
SpawnHook spawn_hook();

// Access to the core's current-window slot (a node id as one 64-bit word),
// installed by the core for this thread.
struct CurrentWindowSlot {
    qev::SharedFn<uint64_t()> read;
    qev::SharedFn<void(uint64_t)> write;
};
void set_current_window_slot(CurrentWindowSlot slot);

namespace detail {
// Saves the slot and sets it to `window`; returns the saved value (0 when no
// slot is installed).
uint64_t enter_current_window(uint64_t window);
void leave_current_window(uint64_t previous) noexcept;
}  // namespace detail

// Runs `build` with the current-window slot set to `window`, restoring the
// previous value afterwards, also when `build` fails.
template <class F>
decltype(auto) with_current_window(uint64_t window, F&& build) {
    struct Restore {
        uint64_t previous;
        ~Restore() { detail::leave_current_window(previous); }
    } restore{detail::enter_current_window(window)};
    return std::invoke(std::forward<F>(build));
}

}  // namespace qev_reactive
