// `Store<T>`: the in-memory table of one record type.
//
// A store handle is a plain copyable value (table pointer, pinned watch slot,
// store id); the `RecordTable` behind it is created once and lives until the
// process ends, so no copy owns it.
//
// Invariants of a table, whenever its index-dirty mark is clear and no writer
// holds the lock:
// 1. The record at position p with key id k has index[k] = p; the index holds
//    nothing else.
// 2. Store order: appends go to the end, replacements keep their position,
//    removals close the gap and keep the order of the rest.
// 3. A holder of the exclusive lock that fails leaves the table poisoned;
//    every later operation stops with "store poisoned".
// 4. No lock is held while listeners or watchers are called: the recording
//    writers change the table, release the lock, then report.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qev/panic.hpp"
#include "qev_model/change_entry.hpp"
#include "qev_model/model_state.hpp"
#include "qev_model/record_key.hpp"
#include "qev_model/record_traits.hpp"
#include "qev_model/value.hpp"

namespace qev_model {

// One record as the store's row reads give it.
struct StoreRow {
    uint64_t key = 0;
    std::vector<Value> values;
    friend bool operator==(const StoreRow&, const StoreRow&) = default;
};

namespace detail {

// Hands out store ids from 1 upward and gives the store its pinned slot.
struct StoreIdentity {
    WatchSlot slot;
    uint64_t id;
};
StoreIdentity new_store_identity();

// Keeps a store's table reachable for the rest of the process (tables are
// never freed; the registry makes that an explicit, not a leaked, lifetime).
void keep_table_for_process(const void* table);

// Reports one whole-record write of the store: the record-level entry and
// notification for `key`, then the store-level ones for ALL_RECORDS.
void report_record_write(uint64_t store_id, WatchSlot store_slot, uint64_t key,
                         std::string_view label, ChangeKind kind);

[[noreturn]] void store_poisoned();
[[noreturn]] void null_store_handle();

// Marks the table poisoned when the scope is left by an exception.
struct PoisonOnUnwind {
    bool& poisoned;
    int exceptions = std::uncaught_exceptions();
    ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > exceptions) poisoned = true;
    }
};

}  // namespace detail

template <Record T>
class RecordTable {
  public:
    RecordTable() = default;
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

    // Build contents from records in order; a later record with the same key
    // takes the index entry (both stay in the list).
    explicit RecordTable(std::vector<T> records) : records_(std::move(records)) {
        for (size_t p = 0; p < records_.size(); ++p)
            index_[RecordTraits<T>::key_id(records_[p])] = p;
    }

    // Runs `body(table)` under the shared lock.
    template <class F>
    decltype(auto) read(F&& body) const {
        std::shared_lock lock(mutex_);
        if (poisoned_) detail::store_poisoned();
        return std::forward<F>(body)(*this);
    }

    // Runs `body(table)` under the exclusive lock; a failure inside poisons
    // the table. When `check_dirty` says so, a set index-dirty mark is
    // repaired before the lock is released.
    enum class DirtyCheck : uint8_t { Rebuild, Skip };
    template <class F>
    decltype(auto) write(F&& body, DirtyCheck check = DirtyCheck::Rebuild) {
        std::unique_lock lock(mutex_);
        if (poisoned_) detail::store_poisoned();
        detail::PoisonOnUnwind guard{poisoned_};
        struct Repair {
            RecordTable& table;
            DirtyCheck check;
            ~Repair() {
                if (check == DirtyCheck::Rebuild && table.index_dirty_ &&
                    std::uncaught_exceptions() == 0) {
                    table.rebuild_index();
                }
            }
        } repair{*this, check};
        return std::forward<F>(body)(*this);
    }

    // Position of a key, when present (an index entry at or beyond the end
    // counts as absent).
    std::optional<size_t> find(uint64_t key) const {
        auto it = index_.find(key);
        if (it == index_.end() || it->second >= records_.size()) return std::nullopt;
        return it->second;
    }
    const T* get(uint64_t key) const {
        auto p = find(key);
        return p ? &records_[*p] : nullptr;
    }
    T* get_mut(uint64_t key) {
        auto p = find(key);
        return p ? &records_[*p] : nullptr;
    }
    const std::vector<T>& records() const noexcept { return records_; }
    size_t size() const noexcept { return records_.size(); }

    // Indexes the record at the end. A key already present is replaced in
    // place instead, so that a key never has two records.
    void push(T record) {
        uint64_t key = RecordTraits<T>::key_id(record);
        if (auto p = find(key)) {
            records_[*p] = std::move(record);
            return;
        }
        index_[key] = records_.size();
        records_.push_back(std::move(record));
    }

    // Takes out the record with the key; later records move down one place.
    std::optional<T> remove(uint64_t key) {
        auto p = find(key);
        if (!p) return std::nullopt;
        index_.erase(key);
        T removed = std::move(records_[*p]);
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(*p));
        rebuild_index();
        return removed;
    }

    // Replaces the record with the same key in place, or appends it.
    void upsert(T record) { push(std::move(record)); }

    // Drops every record whose key is in `keys`, keeping the others' order.
    void retain_not_in(const std::unordered_set<uint64_t>& keys) {
        index_dirty_ = true;
        std::erase_if(records_,
                      [&](const T& r) { return keys.contains(RecordTraits<T>::key_id(r)); });
        rebuild_index();
    }

    void rebuild_index() {
        index_.clear();
        for (size_t p = 0; p < records_.size(); ++p)
            index_[RecordTraits<T>::key_id(records_[p])] = p;
        index_dirty_ = false;
    }

    bool index_dirty() const noexcept { return index_dirty_; }

  private:
    mutable std::shared_mutex mutex_;
    bool poisoned_ = false;
    std::vector<T> records_;
    std::unordered_map<uint64_t, size_t> index_;
    bool index_dirty_ = false;
};

template <Record T>
class Store {
  public:
    using Table = RecordTable<T>;

    Store() = default;  // a null handle; only assignment and comparison are valid

    // A new store over `records` in the given order: its table lives until
    // the process ends; it takes the next store id and a pinned slot.
    static Store create(std::vector<T> records = {}) {
        auto* table = new Table(std::move(records));
        detail::keep_table_for_process(table);
        detail::StoreIdentity identity = detail::new_store_identity();
        return Store(table, identity.slot, identity.id);
    }

    // The shared table; using a null handle is a programming error.
    Table* table() const {
        if (table_ == nullptr) detail::null_store_handle();
        return table_;
    }
    WatchSlot slot() const noexcept { return slot_; }
    uint64_t store_id() const noexcept { return id_; }
    // The watch key of one record of this store (or ALL_RECORDS).
    WatchKey record_watch_key(uint64_t key) const noexcept { return WatchKey{slot_, key}; }

    // Reads: shared lock, copies out, no reactive dependency, nothing recorded.
    std::vector<StoreRow> rows() const requires RecordWithValues<T> {
        return table()->read([](const Table& t) {
            std::vector<StoreRow> out;
            out.reserve(t.size());
            for (const T& r : t.records()) {
                out.push_back(StoreRow{RecordTraits<T>::key_id(r), RecordTraits<T>::to_values(r)});
            }
            return out;
        });
    }
    std::vector<uint64_t> keys() const {
        return table()->read([](const Table& t) {
            std::vector<uint64_t> out;
            out.reserve(t.size());
            for (const T& r : t.records()) out.push_back(RecordTraits<T>::key_id(r));
            return out;
        });
    }
    std::optional<std::vector<Value>> row_values(uint64_t key) const requires RecordWithValues<T> {
        return table()->read([key](const Table& t) -> std::optional<std::vector<Value>> {
            if (const T* r = t.get(key)) return RecordTraits<T>::to_values(*r);
            return std::nullopt;
        });
    }
    bool contains(uint64_t key) const {
        return table()->read([key](const Table& t) { return t.find(key).has_value(); });
    }
    size_t len() const {
        return table()->read([](const Table& t) { return t.size(); });
    }
    std::optional<T> get(uint64_t key) const {
        return table()->read([key](const Table& t) -> std::optional<T> {
            if (const T* r = t.get(key)) return *r;
            return std::nullopt;
        });
    }

    // Quiet changes: no change entry, no notification.
    // Records read from storage: each replaces the record with its key in
    // place, or is appended.
    void load(std::vector<T> records) const {
        table()->write(
            [&](Table& t) {
                for (T& r : records) t.upsert(std::move(r));
            },
            Table::DirtyCheck::Skip);
    }
    // Drops the records with these keys; returns how many were dropped.
    size_t remove_many(std::span<const uint64_t> keys) const {
        if (keys.empty()) return 0;
        std::unordered_set<uint64_t> set(keys.begin(), keys.end());
        return table()->write([&](Table& t) {
            size_t before = t.size();
            t.retain_not_in(set);
            return before - t.size();
        });
    }

    // Recording writes. `key` is the record's own key id; it opens the
    // record-level entry and watch key.
    void insert(std::string_view label, ChangeKind kind, uint64_t key, T record) const {
        table()->write([&](Table& t) { t.push(std::move(record)); });
        detail::report_record_write(id_, slot_, key, label, kind);
    }
    void remove(std::string_view label, ChangeKind kind, uint64_t key) const {
        std::optional<T> removed = table()->write([&](Table& t) { return t.remove(key); });
        removed.reset();
        detail::report_record_write(id_, slot_, key, label, kind);
    }

    friend bool operator==(const Store& a, const Store& b) noexcept {
        return a.table_ == b.table_ && a.slot_ == b.slot_ && a.id_ == b.id_;
    }

  private:
    Store(Table* table, WatchSlot slot, uint64_t id) : table_(table), slot_(slot), id_(id) {}

    Table* table_ = nullptr;
    WatchSlot slot_{};
    uint64_t id_ = 0;
};

// One row of a many-to-many relation's link-row store: the key ids of the
// records on side A and side B, and the row's position.
struct LinkRow {
    uint64_t first = 0;
    uint64_t second = 0;
    double position = 0;
    friend bool operator==(const LinkRow&, const LinkRow&) = default;
};

template <>
struct RecordTraits<LinkRow> {
    static uint64_t key_id(const LinkRow& row) {
        return RecordKey::pair(row.first, row.second).intern();
    }
};

// The position of the link row (first, second), when the store holds it.
std::optional<double> link_position(const Store<LinkRow>& store, uint64_t first, uint64_t second);

}  // namespace qev_model
