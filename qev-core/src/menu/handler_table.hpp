// The action tables' operations, shared by the menu and the toolbar tables:
// each borrows its table only for the change and releases a displaced handler
// after the borrow has ended (its closure may reach the tables again): the
// handler is declared before the guard, so it is destroyed after it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "qev/borrow_cell.hpp"

namespace qev_core::menu::detail {

template <class Handler>
using HandlerTable = qev::BorrowCell<std::unordered_map<uint64_t, Handler>>;

template <class Handler>
void insert_handler(HandlerTable<Handler>& cell, uint64_t id, Handler handler) {
    std::optional<Handler> displaced;
    auto table = cell.borrow_mut();
    auto [at, inserted] = table->try_emplace(id, handler);
    if (!inserted) displaced = std::exchange(at->second, std::move(handler));
}

template <class Handler>
std::optional<Handler> find_handler(HandlerTable<Handler>& cell, uint64_t id) {
    auto table = cell.borrow();
    auto found = table->find(id);
    if (found == table->end()) return std::nullopt;
    return found->second;
}

// Nothing when `from` has no handler.
template <class Handler>
void move_handler(HandlerTable<Handler>& cell, uint64_t from, uint64_t to) {
    if (from == to) return;
    std::optional<Handler> displaced;
    auto table = cell.borrow_mut();
    auto found = table->find(from);
    if (found == table->end()) return;
    Handler moving = std::move(found->second);
    table->erase(found);
    auto [at, inserted] = table->try_emplace(to, moving);
    if (!inserted) displaced = std::exchange(at->second, std::move(moving));
}

template <class Handler>
void remove_handler(HandlerTable<Handler>& cell, uint64_t id) {
    std::optional<Handler> removed;
    auto table = cell.borrow_mut();
    auto found = table->find(id);
    if (found == table->end()) return;
    removed = std::move(found->second);
    table->erase(found);
}

}  // namespace qev_core::menu::detail
