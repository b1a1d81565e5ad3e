/*
 * Holds the store code that needs no record type, and one lookup of a link row's position. A new
 * store gets an id unique in the process and a pinned watch slot below the root. A record write is
 * then reported under that id to change listeners and under that slot to watchers.
 */
#include "qev_model/store.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace qev_model {

namespace detail {

StoreIdentity new_store_identity() {
    static std::atomic<uint64_t> next_id{1};
    uint64_t id = next_id.fetch_add(1);
    WatchSlot slot = watch_slot(WatchKey{WatchSlot::root(), id});
    pin_watch_slot(slot.index);
    return StoreIdentity{slot, id};
}

void keep_table_for_process(const void* table) {
    // Both objects are allocated and never freed, so the listed tables stay reachable even during
    // static destruction.
    static std::mutex& mutex = *new std::mutex();
    static std::vector<const void*>& tables = *new std::vector<const void*>();
    std::lock_guard lock(mutex);
    tables.push_back(table);
}

void report_record_write(uint64_t store_id, WatchSlot store_slot, uint64_t key,
                         std::string_view label, ChangeKind kind) {
    // The record comes first, then the store as a whole: a write of key 5 is reported for 5 and
    // then for ALL_RECORDS.
    for (uint64_t level : {key, ALL_RECORDS}) {
        if (has_change_listeners()) {
            ChangeEntry entry{{store_id, level}, label, current_change_origin(), kind};
            notify_change_listeners(entry);
        }
        notify_watchers(WatchKey{store_slot, level});
    }
}

void store_poisoned() {
    qev::panic("store poisoned");
}

void null_store_handle() {
    qev::panic("qev-model: use of a null store handle");
}

}  // namespace detail

std::optional<double> link_position(const Store<LinkRow>& store, uint64_t first, uint64_t second) {
    uint64_t key = RecordKey::pair(first, second).intern();
    return store.table()->read([key](const RecordTable<LinkRow>& t) -> std::optional<double> {
        if (const LinkRow* row = t.get(key)) return row->position;
        return std::nullopt;
    });
}

}  // namespace qev_model
