/*
 * Reports one field write, first to the change listeners, if there are any, then to the watchers
 * of the field and its ancestors.
 */
#include "qev_model/field_ref.hpp"

namespace qev_model::detail {

void report_field_write(uint64_t store_id, uint64_t key, WatchKey field, std::string_view name,
                        uint64_t hash) {
    if (has_change_listeners()) {
        ChangeEntry entry{{store_id, key, hash}, name, current_change_origin(), ChangeKind::Update};
        notify_change_listeners(entry);
    }
    notify_watchers(field);
}

}  // namespace qev_model::detail
