/*
 * Checks subscriptions and watchers of a record; either one makes it observed.
 */
#include "qev_model/table_ops.hpp"

namespace qev_model {

bool is_unobserved(WatchSlot store_slot, uint64_t key) {
    WatchKey record{store_slot, key};
    return !is_key_subscribed(record) && !is_key_watched(record);
}

}  // namespace qev_model
