// The navigation-state store: a pluggable key-value store through which
// navigations remember where the user was between runs. One store is
// installed per thread; the navigation pieces read and write it by key.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qev/borrow_cell.hpp"

namespace qev_core::nav {

// A store of navigation state, shared by reference count. Implementations are
// called on the main thread, never while the installed-store slot is borrowed,
// so a store may itself use the navigation state.
class NavStore {
  public:
    virtual ~NavStore() = default;

    // The state saved under `key`, or nothing.
    virtual std::optional<std::string> get(std::string_view key) = 0;
    // Saves `value` under `key`. A store that cannot keep it drops it.
    virtual void set(std::string_view key, std::string_view value) = 0;
};

namespace detail {
inline qev::BorrowCell<std::shared_ptr<NavStore>>& nav_store_slot() {
    thread_local qev::BorrowCell<std::shared_ptr<NavStore>> slot("the navigation-state store");
    return slot;
}

// A shared reference to the installed store, taken with the slot released
// again before the store is called.
inline std::shared_ptr<NavStore> installed_nav_store() {
    return *detail::nav_store_slot().borrow();
}
}  // namespace detail

// Installs `store` as the calling thread's navigation-state store, replacing
// and releasing any store installed before. Installing while the slot is in
// use is a programming error.
inline void set_nav_store(std::shared_ptr<NavStore> store) {
    std::shared_ptr<NavStore> previous;
    {
        auto slot = detail::nav_store_slot().borrow_mut();
        previous = std::exchange(*slot, std::move(store));
    }
    // `previous` is released here, outside the borrow: its destructor is
    // code we don't control.
}

// The installed store's state for `key`; nothing when no store is installed.
inline std::optional<std::string> nav_store_get(std::string_view key) {
    auto store = detail::installed_nav_store();
    if (!store) return std::nullopt;
    return store->get(key);
}

// Hands the pair to the installed store; does nothing when none is installed.
inline void nav_store_set(std::string_view key, std::string_view value) {
    auto store = detail::installed_nav_store();
    if (!store) return;
    store->set(key, value);
}

}  // namespace qev_core::nav
