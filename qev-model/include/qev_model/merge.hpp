// Bulk merge of records just decoded from storage into a store: appends new
// keys, replaces records whose column values differ (reporting each changed
// field by name), removes prior records that were not loaded. Every change is
// reported with the given change origin, so that the persistence layer can
// tell merged rows from writes and never writes them back.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "qev_model/field_hash.hpp"
#include "qev_model/model_state.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_model/store.hpp"

namespace qev_model {

// Equality of column i of two value lists (past the end reads as Null): same
// variant and equal payload; Reals compare as floats (NaN equals nothing,
// 0.0 equals -0.0); Int 1 and Real 1.0 differ.
bool column_values_equal(std::span<const Value> old_values, std::span<const Value> new_values,
                         size_t i);

// The names (in column-table order) of the fields whose values differ.
std::vector<std::string_view> changed_fields(std::span<const std::string_view> field_names,
                                             std::span<const Value> old_values,
                                             std::span<const Value> new_values);

namespace detail {
// Label of every whole-record entry the merge builds.
inline constexpr std::string_view MERGE_LABEL = "external";
void report_field_changes(uint64_t store_id, WatchSlot store_slot, uint64_t key,
                          std::span<const std::string_view> names);
}  // namespace detail

// Returns true when at least one record was appended, replaced or removed.
// Appends and replacements follow the loaded order; removals come after, in
// the order of `prior_keys`. The origin is restored afterwards, also when a
// programming error ends the merge.
template <BoundRecord T>
bool merge_loaded_rows(std::string_view origin, const Store<T>& store, std::vector<T> loaded,
                       std::vector<uint64_t> prior_keys,
                       const std::unordered_set<uint64_t>& loaded_keys) {
    using Table = RecordTable<T>;
    ChangeOriginScope scope(origin);
    static const std::vector<std::string_view> names = field_names<T>();
    bool changed = false;
    for (T& record : loaded) {
        const uint64_t k = RecordTraits<T>::key_id(record);
        std::optional<std::vector<Value>> old_values =
            store.table()->read([k](const Table& t) -> std::optional<std::vector<Value>> {
                if (const T* r = t.get(k)) return RecordTraits<T>::to_values(*r);
                return std::nullopt;
            });
        if (!old_values) {
            changed = true;
            store.table()->write([&](Table& t) { t.push(std::move(record)); });
            detail::report_record_write(store.store_id(), store.slot(), k, detail::MERGE_LABEL,
                                        ChangeKind::Insert);
            continue;
        }
        std::vector<std::string_view> differing =
            changed_fields(names, *old_values, RecordTraits<T>::to_values(record));
        if (differing.empty()) continue;
        changed = true;
        store.table()->write([&](Table& t) {
            if (T* stored = t.get_mut(k)) {
                *stored = std::move(record);
            } else {
                t.push(std::move(record));
            }
        });
        detail::report_field_changes(store.store_id(), store.slot(), k, differing);
    }
    for (uint64_t p : prior_keys) {
        if (loaded_keys.contains(p)) continue;
        changed = true;
        std::optional<T> removed = store.table()->write([p](Table& t) { return t.remove(p); });
        removed.reset();
        detail::report_record_write(store.store_id(), store.slot(), p, detail::MERGE_LABEL,
                                    ChangeKind::Remove);
    }
    return changed;
}

}  // namespace qev_model
