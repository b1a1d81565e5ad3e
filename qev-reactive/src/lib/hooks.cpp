// The per-thread hooks a toolkit backend or the core installs.
#include "qev_reactive/hooks.hpp"

#include "runtime.hpp"

namespace qev_reactive {

using detail::Runtime;

void set_flush_scheduler(qev::SharedFn<void()> scheduler) {
    qev::SharedFn<void()> previous;  // dropped after the runtime is released
    Runtime::Access rt;
    previous = std::exchange(rt->flush_scheduler, std::move(scheduler));
    rt.release();
}

void set_spawn_hook(SpawnHook hook) {
    SpawnHook previous;
    Runtime::Access rt;
    previous = std::exchange(rt->spawn_hook, std::move(hook));
    rt.release();
}

SpawnHook spawn_hook() {
    Runtime::Access rt;
    return rt->spawn_hook;
}

void set_current_window_slot(CurrentWindowSlot slot) {
    CurrentWindowSlot previous;
    Runtime::Access rt;
    previous = std::exchange(rt->current_window, std::move(slot));
    rt.release();
}

namespace detail {

uint64_t enter_current_window(uint64_t window) {
    CurrentWindowSlot slot;
    {
        Runtime::Access rt;
        slot = rt->current_window;
    }
    uint64_t previous = slot.read ? slot.read() : 0;
    if (slot.write) slot.write(window);
    return previous;
}

void leave_current_window(uint64_t previous) noexcept {
    if (Runtime::is_held()) return;
    try {
        CurrentWindowSlot slot;
        {
            Runtime::Access rt;
            slot = rt->current_window;
        }
        if (slot.write) slot.write(previous);
    } catch (...) {
        // Restoring runs on every exit path, also while a failure unwinds;
        // it must not fail a second time.
    }
}

}  // namespace detail
}  // namespace qev_reactive
