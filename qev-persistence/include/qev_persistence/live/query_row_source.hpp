// List rows over a live query: the list's snapshot of row keys, record
// references for row indices with the records paged in around the rows
// asked for, and the row operations (delete, reorder, swipe action) handed
// to the list node as row events.
//
// The row events go through a sink the list piece supplies (it posts them
// to the list node through the piece tree), so that this layer needs no
// piece tree of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_persistence/live/live_query.hpp"

namespace qev_persistence {

// Rows loaded together around row i: [i - 16, i + 64), within the snapshot.
inline constexpr size_t rows_before_window = 16;
inline constexpr size_t rows_from_window = 64;

// The node events a list row operation posts (kinds 40, 41, 42).
struct RowMoved {
    uint64_t from = 0;
    uint64_t to = 0;
    friend bool operator==(const RowMoved&, const RowMoved&) = default;
};
struct RowRemoved {
    uint64_t index = 0;
    friend bool operator==(const RowRemoved&, const RowRemoved&) = default;
};
struct RowActionInvoked {
    uint64_t row = 0;
    uint64_t action = 0;
    uint8_t edge = 0;  // 0: leading
    friend bool operator==(const RowActionInvoked&, const RowActionInvoked&) = default;
};
struct ListRowEvent {
    std::variant<RowMoved, RowRemoved, RowActionInvoked> event;
    uint32_t kind() const noexcept { return 40 + static_cast<uint32_t>(event.index()); }
    friend bool operator==(const ListRowEvent&, const ListRowEvent&) = default;
};
// Posts a row event to the list node with this id.
using ListEventSink = qev::SharedFn<void(uint64_t list_node, ListRowEvent event)>;

// The cell in which row handlers publish the snapshot after a row operation.
using KeyCell = qev::BorrowCell<std::optional<std::vector<uint64_t>>>;
inline std::shared_ptr<KeyCell> make_key_cell() {
    return std::make_shared<KeyCell>("a list's shown keys");
}

// A row that follows whichever record its key signal names.
template <class Record>
struct KeyedRow {
    qev_model::Store<Record> store;
    qev_reactive::Signal<uint64_t> key;
};

template <TableRecord Record>
class QueryRowSource {
  public:
    QueryRowSource(std::shared_ptr<LiveQuery> live, ListEventSink sink)
        : live_(std::move(live)),
          store_(live_->container().template store<Record>()),
          sink_(std::move(sink)) {}

    // The live query's ids (a tracked read), now also the snapshot.
    std::vector<uint64_t> collect_rows() {
        std::vector<uint64_t> ids = live_->ids();
        *snapshot_.borrow_mut() = ids;
        return ids;
    }
    std::vector<uint64_t> snapshot() const { return *snapshot_.borrow(); }
    // The snapshot's length and the row id at `index` (none past the end),
    // without copying the snapshot.
    size_t row_count() const { return snapshot_.borrow()->size(); }
    std::optional<uint64_t> key_at(size_t index) const {
        auto snapshot = snapshot_.borrow();
        if (index >= snapshot->size()) return std::nullopt;
        return (*snapshot)[index];
    }
    LiveQuery& live_query() const noexcept { return *live_; }

    // The record at `index`, loading the window around it when it is not in
    // memory; nothing past the snapshot.
    std::optional<RecordRef<Record>> row(size_t index) {
        auto key = load_around(index);
        if (!key) return std::nullopt;
        return RecordRef<Record>::make(store_, *key);
    }
    // A keyed row under the current owner, holding the key at `index`.
    std::optional<KeyedRow<Record>> row_signal(size_t index) {
        auto key = load_around(index);
        if (!key) return std::nullopt;
        return KeyedRow<Record>{store_, qev_reactive::Signal<uint64_t>::create(*key)};
    }
    // Points an existing keyed row at the key at `index`.
    void rebind_row(const KeyedRow<Record>& row, size_t index) {
        if (auto key = load_around(index)) row.key.set(*key);
    }

    void remove_row(KeyCell& cell, uint64_t list_node, size_t index) {
        std::vector<uint64_t> copy;
        {
            auto snapshot = snapshot_.borrow_mut();
            if (index >= snapshot->size()) return;
            snapshot->erase(snapshot->begin() + static_cast<std::ptrdiff_t>(index));
            copy = *snapshot;
        }
        *cell.borrow_mut() = std::move(copy);
        if (sink_) sink_(list_node, ListRowEvent{RowRemoved{index}});
    }
    // Moves the row id so that it ends at `to`, as the list shows it now.
    void move_row(KeyCell& cell, uint64_t list_node, size_t from, size_t to) {
        std::vector<uint64_t> copy;
        {
            auto snapshot = snapshot_.borrow_mut();
            if (from >= snapshot->size() || to >= snapshot->size()) return;
            const uint64_t moved = (*snapshot)[from];
            snapshot->erase(snapshot->begin() + static_cast<std::ptrdiff_t>(from));
            snapshot->insert(snapshot->begin() + static_cast<std::ptrdiff_t>(to), moved);
            copy = *snapshot;
        }
        *cell.borrow_mut() = std::move(copy);
        if (sink_) sink_(list_node, ListRowEvent{RowMoved{from, to}});
    }
    void row_action(uint64_t list_node, size_t index, uint64_t action, uint8_t edge) {
        if (index >= snapshot_.borrow()->size()) return;
        if (sink_) sink_(list_node, ListRowEvent{RowActionInvoked{index, action, edge}});
    }

  private:
    std::optional<uint64_t> load_around(size_t index) {
        uint64_t key = 0;
        size_t length = 0;
        {
            auto snapshot = snapshot_.borrow();
            length = snapshot->size();
            if (index >= length) return std::nullopt;
            key = (*snapshot)[index];
        }
        if (!store_.contains(key)) {
            const size_t start = index > rows_before_window ? index - rows_before_window : 0;
            live_->load_rows(start, std::min(length, index + rows_from_window));
        }
        return key;
    }

    std::shared_ptr<LiveQuery> live_;
    qev_model::Store<Record> store_;
    ListEventSink sink_;
    mutable qev::BorrowCell<std::vector<uint64_t>> snapshot_{"a list's row snapshot"};
};

}  // namespace qev_persistence
