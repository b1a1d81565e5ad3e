// Owner scopes: the lifetime of reactive nodes, cleanups and context values.
//
// Every node belongs to the owner that was current when it was created.
// Owners form a tree; disposing one disposes its subtree depth first (children
// in creation order), frees its nodes, then runs the nodes' cleanups and the
// owner's own cleanups. A context value stored on an owner is found from every
// owner below it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "qev/any_value.hpp"
#include "qev_reactive/detail/core.hpp"
#include "qev_reactive/keys.hpp"

namespace qev_reactive {

// The owner created with the thread's runtime; lives as long as the runtime.
OwnerKey root_owner();
// The owner to which new nodes and new child owners attach.
OwnerKey current_owner();

// A new owner under the current owner.
OwnerKey create_child_owner();
// A new owner under `parent`; a dead parent gives depth 1 and no parent link.
OwnerKey create_child_owner_of(OwnerKey parent);
// A new detached owner: null parent, depth 0, in nobody's child list.
OwnerKey create_root_owner();

bool owner_is_alive(OwnerKey owner);
// The owner's depth (0 for root owners), or nothing for a dead key.
std::optional<uint32_t> owner_depth(OwnerKey owner);

// Disposes the owner and its subtree; a dead key is ignored.
void dispose_owner(OwnerKey owner);

// Registers a cleanup that runs once when the owner is disposed; on a dead
// owner it is dropped without being called.
void on_cleanup(OwnerKey owner, std::move_only_function<void()> cleanup);
// The same on the current owner.
void on_cleanup(std::move_only_function<void()> cleanup);

// Sets the current owner back to `previous` (the end of a `with_owner` scope).
void restore_owner(OwnerKey previous);

namespace detail {
struct OwnerRestore {
    explicit OwnerRestore(OwnerKey saved) noexcept : previous(saved) {}
    OwnerKey previous;
    OwnerRestore(const OwnerRestore&) = delete;
    OwnerRestore& operator=(const OwnerRestore&) = delete;
    ~OwnerRestore();
};
}  // namespace detail

// Runs `f` with `owner` current and restores the previous owner afterwards,
// also when `f` fails. The owner is not checked: nodes created under a dead
// owner get depth 0 and belong to no owner's list.
template <class F>
decltype(auto) with_owner(OwnerKey owner, F&& f) {
    detail::OwnerRestore restore{detail::swap_current_owner(owner)};
    return std::invoke(std::forward<F>(f));
}

// Creates a child of `parent` and runs `f` under it; returns the child.
template <class F>
OwnerKey with_child_owner_of(OwnerKey parent, F&& f) {
    OwnerKey child = create_child_owner_of(parent);
    with_owner(child, std::forward<F>(f));
    return child;
}

// Typed context values: at most one value per type on each owner.
struct Owner {
    // Stores `value` on the owner, replacing an earlier value of the same type;
    // on a dead owner the value is dropped.
    template <class T>
    static void insert_value(OwnerKey owner, T value) {
        detail::insert_context_value(owner, qev::AnyValue::of(std::move(value)));
    }

    // Drops every value stored on the owner itself (its ancestors' and
    // children's stay), leaving its nodes, children and cleanups; the values
    // are destroyed after the runtime is released, so a destructor may use
    // it. A dead owner is ignored.
    static void drop_values(OwnerKey owner) { detail::drop_context_values(owner); }

    // A copy of the nearest value of type T on the owner or its ancestors.
    template <class T>
    static std::optional<T> find_value(OwnerKey owner) {
        std::optional<T> out;
        detail::find_context_value(
            owner, qev::type_identity_of<T>(),
            [](const qev::AnyValue& v, void* dst) {
                if (const T* p = v.get_if<T>()) static_cast<std::optional<T>*>(dst)->emplace(*p);
            },
            &out);
        return out;
    }
};

// Creates a child owner holding `value` (in a shared cell, found as
// `std::shared_ptr<T>`) and runs `build` under it; only what is built there
// finds the value.
template <class T, class F>
decltype(auto) scoped(T value, F&& build) {
    OwnerKey child = create_child_owner();
    Owner::insert_value(child, std::make_shared<T>(std::move(value)));
    return with_owner(child, std::forward<F>(build));
}

}  // namespace qev_reactive
