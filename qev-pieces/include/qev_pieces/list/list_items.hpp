// The item store of a list or keyed switch: the application's items read
// through a closure, each with its row key, and the two signals through
// which a row piece sees its item.
//
// Invariants
// 1. The current keys always have the length and order of the current items.
// 2. Nothing is held while the application's closures run except during a
//    refresh, whose items closure must not re-enter the store (the cells
//    report it).
// 3. Out-of-range indices never fail: they give none or write nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_pieces/list/row_key.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_pieces {

// What a row piece sees: its item and its item's key value, created under
// the row's owner.
template <class T, class K>
struct RowSignals {
    qev_reactive::Signal<T> item;
    qev_reactive::Signal<K> key;
};

template <class T, class K>
class ListItems {
  public:
    ListItems(qev::SharedFn<std::vector<T>()> items, qev::SharedFn<K(const T&)> key)
        : items_fn_(std::move(items)), key_fn_(std::move(key)) {}

    // Reads the items (tracked when the caller tracks), keeps them with their
    // row keys and answers the keys.
    std::vector<uint64_t> refresh_items() {
        std::vector<T> fresh = items_fn_();
        std::vector<uint64_t> keys;
        keys.reserve(fresh.size());
        for (const T& item : fresh) keys.push_back(key_hash(key_fn_(item)));
        *items_.borrow_mut() = std::move(fresh);
        *keys_.borrow_mut() = keys;
        return keys;
    }

    size_t count() { return items_.borrow()->size(); }
    std::optional<uint64_t> key_at(size_t index) {
        auto keys = keys_.borrow();
        if (index >= keys->size()) return std::nullopt;
        return (*keys)[index];
    }
    std::vector<uint64_t> keys() { return *keys_.borrow(); }
    std::optional<T> item_at(size_t index) {
        auto items = items_.borrow();
        if (index >= items->size()) return std::nullopt;
        return (*items)[index];
    }
    // The key value of the item at `index`; the store is released before
    // the key closure runs.
    std::optional<K> key_value(size_t index) {
        std::optional<T> item = item_at(index);
        if (!item) return std::nullopt;
        return key_fn_(*item);
    }

    // New signals (under the current owner) for the item at `index`.
    std::optional<RowSignals<T, K>> row_signals(size_t index) {
        std::optional<T> item = item_at(index);
        if (!item) return std::nullopt;
        K key = key_fn_(*item);
        auto item_signal = qev_reactive::Signal<T>::create(std::move(*item));
        auto key_signal = qev_reactive::Signal<K>::create(std::move(key));
        return RowSignals<T, K>{item_signal, key_signal};
    }
    // Points a row's signals at the item now at `index` (both writes happen
    // even when nothing changed).
    void update_row(const RowSignals<T, K>& row, size_t index) {
        std::optional<T> item = item_at(index);
        if (!item) return;
        row.key.set(key_fn_(*item));
        row.item.set(std::move(*item));
    }

    // The local edits of a list: they change the store's copy and answer the
    // new keys, or none for an index out of range.
    std::optional<std::vector<uint64_t>> remove_at(size_t index) {
        auto items = items_.borrow_mut();
        auto keys = keys_.borrow_mut();
        if (index >= items->size()) return std::nullopt;
        items->erase(items->begin() + static_cast<std::ptrdiff_t>(index));
        keys->erase(keys->begin() + static_cast<std::ptrdiff_t>(index));
        return *keys;
    }
    std::optional<std::vector<uint64_t>> move(size_t from, size_t to) {
        auto items = items_.borrow_mut();
        auto keys = keys_.borrow_mut();
        if (from >= items->size() || to >= items->size()) return std::nullopt;
        T item = std::move((*items)[from]);
        items->erase(items->begin() + static_cast<std::ptrdiff_t>(from));
        items->insert(items->begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
        const uint64_t key = (*keys)[from];
        keys->erase(keys->begin() + static_cast<std::ptrdiff_t>(from));
        keys->insert(keys->begin() + static_cast<std::ptrdiff_t>(to), key);
        return *keys;
    }

  private:
    qev::SharedFn<std::vector<T>()> items_fn_;
    qev::SharedFn<K(const T&)> key_fn_;
    qev::BorrowCell<std::vector<T>> items_{"a list's items"};
    qev::BorrowCell<std::vector<uint64_t>> keys_{"a list's row keys"};
};

}  // namespace qev_pieces
