// The type-erased operations through which non-generic persistence code
// reaches one record type's store: the key condition, then nine store
// operations in a fixed order. Each store operation holds a copy of the
// store handle and nothing else.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_model/key_values.hpp"
#include "qev_model/merge.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_model/store.hpp"
#include "qev_model/undo.hpp"

namespace qev_model {

// Rows as lists of values in column order.
using ValueRows = std::vector<std::vector<Value>>;

// The origin the reload installs while it merges rows read from storage.
inline constexpr std::string_view DATABASE_ORIGIN = "database";

// True when nobody observes the record: its record key is neither subscribed
// nor the key of a live slot with children or subscribed keys.
bool is_unobserved(WatchSlot store_slot, uint64_t key);

// Decodes every row (the first error ends it, store untouched), then upserts
// all records under one write lock without entries or notifications.
// Returns the records' key ids in row order.
template <BoundRecord T>
std::expected<std::vector<uint64_t>, DbError> load_rows(const Store<T>& store, ValueRows rows) {
    std::vector<T> records;
    records.reserve(rows.size());
    for (const auto& row : rows) {
        auto record = decode_row<T>(ValuesView{row});
        if (!record) return std::unexpected(std::move(record.error()));
        records.push_back(std::move(*record));
    }
    std::vector<uint64_t> keys;
    keys.reserve(records.size());
    for (const T& r : records) keys.push_back(RecordTraits<T>::key_id(r));
    store.load(std::move(records));
    return keys;
}

// Decodes every row (the first error ends it, nothing merged), then merges
// them into the store under the origin "database". Returns whether anything
// changed.
template <BoundRecord T>
std::expected<bool, DbError> reload_rows(const Store<T>& store, ValueRows rows) {
    std::vector<T> records;
    records.reserve(rows.size());
    std::unordered_set<uint64_t> loaded;
    for (const auto& row : rows) {
        auto record = decode_row<T>(ValuesView{row});
        if (!record) return std::unexpected(std::move(record.error()));
        loaded.insert(RecordTraits<T>::key_id(*record));
        records.push_back(std::move(*record));
    }
    return merge_loaded_rows(DATABASE_ORIGIN, store, std::move(records), store.keys(), loaded);
}

// Removes, quietly, up to `limit` of the candidates that nobody observes,
// scanning in order; returns how many records were removed.
template <Record T>
size_t evict_unobserved(const Store<T>& store, std::span<const uint64_t> candidates, size_t limit) {
    std::vector<uint64_t> chosen;
    for (uint64_t k : candidates) {
        if (chosen.size() >= limit) break;
        if (is_unobserved(store.slot(), k)) chosen.push_back(k);
    }
    return store.remove_many(chosen);
}

// "{key column} = ?" with the key's bind value.
template <BoundRecord T>
KeyCondition key_predicate(uint64_t key) {
    return KeyCondition{std::string(RecordTraits<T>::key_column) + " = ?",
                        {record_key_to_value(key)}};
}

struct TableOps {
    qev::SharedFn<KeyCondition(uint64_t key)> key_predicate;
    qev::SharedFn<std::optional<std::vector<Value>>(uint64_t key)> row_values;
    qev::SharedFn<std::vector<StoreRow>()> rows;
    qev::SharedFn<std::vector<uint64_t>()> keys;
    qev::SharedFn<size_t()> len;
    qev::SharedFn<bool(uint64_t key)> contains;
    qev::SharedFn<std::expected<std::vector<uint64_t>, DbError>(ValueRows rows)> load_rows;
    qev::SharedFn<std::expected<bool, DbError>(ValueRows rows)> reload_rows;
    qev::SharedFn<size_t(std::span<const uint64_t> candidates, size_t limit)> evict_unobserved;
    qev::SharedFn<void(UndoApplierTable& table)> register_undo;
};

template <BoundRecord T>
TableOps make_table_ops(const Store<T>& store) {
    return TableOps{
        [](uint64_t key) { return key_predicate<T>(key); },
        [store](uint64_t key) { return store.row_values(key); },
        [store] { return store.rows(); },
        [store] { return store.keys(); },
        [store] { return store.len(); },
        [store](uint64_t key) { return store.contains(key); },
        [store](ValueRows rows) { return load_rows(store, std::move(rows)); },
        [store](ValueRows rows) { return reload_rows(store, std::move(rows)); },
        [store](std::span<const uint64_t> candidates, size_t limit) {
            return evict_unobserved(store, candidates, limit);
        },
        [store](UndoApplierTable& table) { register_undo(store, table); },
    };
}

}  // namespace qev_model
