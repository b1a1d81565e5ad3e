// Effects, batches, the flush and turn-end callbacks.
//
// An effect runs once when created, then re-runs in the flush after a source
// it read was written. The flush runs queued effects in ascending
// (priority, owner depth, creation order). Writes outside a batch and outside
// a running flush ask the installed flush scheduler for one later flush.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_reactive/detail/core.hpp"
#include "qev_reactive/keys.hpp"

namespace qev_reactive {

// Ordering classes in use: 0 for bindings between a signal and a property of
// a node (and live-query watches), 1 for structural and application effects.
inline constexpr uint8_t binding_priority = 0;
inline constexpr uint8_t structural_priority = 1;

// Creates an effect under the current owner and runs `body` once before
// returning, subscribing it to what it reads. Inside a flush, a batch or
// another effect it still runs at once and is never queued.
NodeKey create_effect(qev::SharedFn<void()> body, uint8_t priority = structural_priority,
                      CallSite at = CallSite::current());

namespace detail {
// A body the effect keeps by value in its node, with no allocation: a small
// closure that needs no destructor and whose call changes none of its
// captures, so that any copy of it behaves as the original. (Each run calls
// a copy: a hand-written callable that changes a `mutable` member of its own
// would not keep that change for the next run, and is passed as a
// `qev::SharedFn` instead.)
template <class F>
concept KeptByValue = std::is_class_v<F> && std::is_trivially_copyable_v<F> &&
                          sizeof(F) <= effect_body_capacity
                      && alignof(F) <= 8 && std::is_invocable_v<const F&>;
}  // namespace detail

// `create_effect` for a body kept by value (the same behaviour).
template <class F>
requires detail::KeptByValue<std::remove_cvref_t<F>> NodeKey
create_effect(F&& body, uint8_t priority = structural_priority, CallSite at = CallSite::current()) {
    using Body = std::remove_cvref_t<F>;
    // The closure's bytes, padded to the capacity (a copy of known size).
    alignas(8) unsigned char bytes[detail::effect_body_capacity]{};
    std::memcpy(bytes, std::addressof(body), sizeof(Body));
    // The call is given the bytes kept in the node and runs a copy of the
    // closure made before anything runs (the node's record may move or go
    // during the call).
    return detail::create_effect_by_value(
        [](const void* closure) {
            const Body copy = *static_cast<const Body*>(closure);
            std::invoke(copy);
        },
        bytes, priority, at);
}

// Drains the queued effects; returns at once when a flush is already running.
void flush_effects();

// Runs `f` with flushing deferred; the end of the outermost batch flushes when
// effects are queued and `f` returned normally.
template <class F>
decltype(auto) batch(F&& f) {
    detail::batch_enter();
    struct Exit {
        int exceptions = std::uncaught_exceptions();
        ~Exit() noexcept(false) { detail::batch_exit(std::uncaught_exceptions() == exceptions); }
    } exit;
    return std::invoke(std::forward<F>(f));
}

// Registers a callback that runs after each flush round, for the life of the
// runtime.
void on_turn_end(qev::SharedFn<void()> callback);

// Clears the flush flags and returns the turn-end callbacks in registration
// order.
std::vector<qev::SharedFn<void()>> take_turn_end_callbacks();

// Puts the runtime's transient state back after a failure was contained: no
// flush running or requested, no open batch, an empty queue and observer
// stack, the root owner current. The effects that were waiting are unqueued
// and set clean, so the next write to one of their sources queues them again.
void reset_after_panic();

}  // namespace qev_reactive
