/*
 * Compares two rows of column values by position and reports the fields that differ, to change
 * listeners and watchers alike.
 */
#include "qev_model/merge.hpp"

namespace qev_model {

bool column_values_equal(std::span<const Value> old_values, std::span<const Value> new_values,
                         size_t i) {
    // A row that is too short counts as Null from its end on, so a missing column equals an
    // explicit Null but differs from Int(0).
    static const Value null;
    const Value& a = i < old_values.size() ? old_values[i] : null;
    const Value& b = i < new_values.size() ? new_values[i] : null;
    // Variant equality compares doubles with ==, which is the float rule.
    return a == b;
}

std::vector<std::string_view> changed_fields(std::span<const std::string_view> field_names,
                                             std::span<const Value> old_values,
                                             std::span<const Value> new_values) {
    std::vector<std::string_view> out;
    // Just the named columns are compared; values beyond the names are ignored.
    for (size_t i = 0; i < field_names.size(); ++i) {
        if (!column_values_equal(old_values, new_values, i)) out.push_back(field_names[i]);
    }
    return out;
}

namespace detail {

void report_field_changes(uint64_t store_id, WatchSlot store_slot, uint64_t key,
                          std::span<const std::string_view> names) {
    WatchSlot record_slot = watch_slot(WatchKey{store_slot, key});
    for (std::string_view name : names) {
        uint64_t h = field_name_hash(name);
        // Asked again for each name, because a callback or an observer may have added or removed
        // listeners meanwhile.
        if (has_change_listeners()) {
            ChangeEntry entry{
                {store_id, key, h}, name, current_change_origin(), ChangeKind::Update};
            notify_change_listeners(entry);
        }
        notify_watchers(WatchKey{record_slot, h});
    }
}

}  // namespace detail

}  // namespace qev_model
