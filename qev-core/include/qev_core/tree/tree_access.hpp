// Installation of the native tree on a thread, and the accessors that reach it.
//
// An accessor borrows the tree for one native tree operation (or a fixed short
// sequence), releases it, and then runs the event pump when an event was
// queued while the tree was borrowed. Toolkit code that runs inside a native
// tree operation therefore posts node events instead of calling the tree: they
// are delivered as soon as the accessor lets go, before it returns.
//
// Failures: calling `with_tree` before `install_tree` throws "qev: no tree
// installed on this thread"; calling it while the tree is borrowed is a
// borrow conflict. The borrow is released on every exit, so a contained
// failure leaves the tree usable; the redrain check of a failed call is
// skipped and its queued events wait for the next accessor.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "qev/panic.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::tree {

inline constexpr const char* kNoTreeMessage = "qev: no tree installed on this thread";
inline constexpr const char* kTreeBorrowName = "the installed native tree";

// Resets navigation, then replaces the installed tree (destroying the old one).
// No pump runs afterwards.
void install_tree(std::unique_ptr<NativeTree> tree);

// True when a tree is installed; a programming error while the tree is borrowed.
bool tree_installed();

// The next accessor to release the tree runs the pump.
void request_redrain();

namespace detail {
// After a release: disposes deferred row owners, then runs the pump when
// `redrain` was set (clearing it).
void after_release(CoreState& state);
}  // namespace detail

template <class Op>
decltype(auto) with_tree(Op&& op) {
    CoreState& state = core_state();
    auto borrow = state.tree_borrow.borrow_mut(kTreeBorrowName);
    if (!state.tree) qev::panic(kNoTreeMessage);
    using R = std::invoke_result_t<Op, NativeTree&>;
    if constexpr (std::is_void_v<R>) {
        std::forward<Op>(op)(*state.tree);
        borrow.release();
        detail::after_release(state);
    } else {
        R result = std::forward<Op>(op)(*state.tree);
        borrow.release();
        detail::after_release(state);
        return result;
    }
}

// The tolerant accessor: none (nothing called, `redrain` untouched) when the
// tree is borrowed or not installed. For an operation without a result it
// answers whether the operation ran.
template <class Op>
auto try_with_tree(Op&& op) {
    using R = std::invoke_result_t<Op, NativeTree&>;
    using Answer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
    CoreState& state = core_state();
    if (state.tree_borrow.is_borrowed() || !state.tree) return Answer{};
    auto borrow = state.tree_borrow.borrow_mut(kTreeBorrowName);
    if constexpr (std::is_void_v<R>) {
        std::forward<Op>(op)(*state.tree);
        borrow.release();
        detail::after_release(state);
        return true;
    } else {
        Answer result(std::forward<Op>(op)(*state.tree));
        borrow.release();
        detail::after_release(state);
        return result;
    }
}

}  // namespace qev_core::tree
