// One-shot timers shared by the whole process.
//
// Any thread registers a callback to run once after a delay, and may cancel it
// before it runs. All timers share one detached thread, "qev-timers", started
// by the first registration; it sleeps until the earliest deadline (monotonic
// clock) and runs due callbacks outside the service's lock, earliest deadline
// first and, among equal deadlines, in registration order.
//
// Invariants:
//  1. Ids start at 1 and are never reused.
//  2. A callback runs at most once, never on the registering thread, and never
//     after a `cancel_timer` that found it still pending.
//  3. Callbacks may register and cancel timers; a slow callback delays every
//     later timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qev_async {

using TimerId = uint64_t;
using TimerCallback = std::move_only_function<void()>;

// Registers `callback` to run once after `delay` (negative counts as zero). A
// deadline beyond what the clock can hold saturates at the clock's end.
TimerId register_timer(std::chrono::nanoseconds delay, TimerCallback callback);

// Drops the callback of a pending timer without calling it. Unknown, already
// run or already cancelled ids are ignored.
void cancel_timer(TimerId id);

namespace detail {
// Registers at an absolute deadline; lets tests give two timers one deadline.
TimerId register_timer_at(std::chrono::steady_clock::time_point deadline, TimerCallback callback);
}  // namespace detail

}  // namespace qev_async
