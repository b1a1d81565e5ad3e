// The observer stack: which node is running now, and untracked scopes.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "qev_reactive/detail/core.hpp"
#include "qev_reactive/keys.hpp"

namespace qev_reactive {

// The top of the observer stack, or nothing when it is empty. An untracked
// scope on top is returned as it is (a key of version 0).
std::optional<NodeKey> current_observer();

// Removes the top of the observer stack; nothing when it is empty.
void pop_observer();

// Registers a cleanup on the running observer node: it runs before that node's
// next run and when the node is disposed. Returns false, dropping the cleanup
// without calling it, when no live node is running (empty stack or an
// untracked scope on top).
bool on_observer_cleanup(std::move_only_function<void()> cleanup);

namespace detail {
void push_untracked();
// Pops on scope exit (also when the scope fails).
struct ObserverPop {
    ObserverPop() = default;
    ObserverPop(const ObserverPop&) = delete;
    ObserverPop& operator=(const ObserverPop&) = delete;
    ~ObserverPop();
};
}  // namespace detail

// Runs `f` with nothing subscribing to what it reads, and returns its result.
template <class F>
decltype(auto) untracked(F&& f) {
    detail::push_untracked();
    detail::ObserverPop pop;
    return std::invoke(std::forward<F>(f));
}

// The same as `untracked`.
template <class F>
decltype(auto) untrack(F&& f) {
    return untracked(std::forward<F>(f));
}

}  // namespace qev_reactive
