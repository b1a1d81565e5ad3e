// Per-thread model state: the watch table, the subscriptions and the change
// listeners that make the record store reactive at the level of single fields.
//
// Terms
// - A `WatchKey` is (parent slot, 64-bit key). Three levels: a store
//   (root, store id); a record (store slot, key id or ALL_RECORDS); a field
//   (record slot, field-name hash). Field keys get subscriptions, never slots.
// - A `WatchSlot` is a generational handle (index, generation) to the slot
//   that stands for a store or record key; (0, 0) is the root.
// - A subscription gives a watched key one reactive trigger that all its
//   readers (observers) depend on.
//
// Invariants
// 1. The root slot is always live; store slots are pinned and never freed.
// 2. A slot's child count is the number of live slots under it, its
//    subscribed count the number of subscribed keys directly under it; a slot
//    that is not pinned is freed as soon as both reach zero, and freeing bumps
//    its generation so that old handles to it are dead.
// 3. An observer's subscriptions always match its most recent run: each
//    subscription is undone by a cleanup of the observer that made it.
// 4. A write notifies the written key and every key above it, never the keys
//    below it; observers re-run in the next effect flush, not during the write.
// 5. No table is borrowed while listeners or triggers are called: the
//    fan-out copies the listener list and the notification collects the
//    triggers first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "qev/shared_fn.hpp"
#include "qev_model/change_entry.hpp"
#include "qev_reactive/keys.hpp"

namespace qev_model {

struct WatchSlot {
    uint32_t index = 0;
    uint32_t generation = 0;

    static constexpr WatchSlot root() noexcept { return WatchSlot{}; }
    constexpr bool is_root() const noexcept { return index == 0 && generation == 0; }
    friend constexpr bool operator==(WatchSlot, WatchSlot) = default;
};

struct WatchKey {
    WatchSlot parent;
    uint64_t key = 0;
    friend constexpr bool operator==(WatchKey, WatchKey) = default;
};

// The key of a reactive node (the observer whose run reads a field).
using ObserverKey = qev_reactive::NodeKey;

using ChangeCallback = qev::SharedFn<void(const ChangeEntry&)>;

// Watch table.
WatchSlot watch_slot(WatchKey key);
std::optional<WatchSlot> find_watch_slot(WatchKey key);
bool watch_slot_live(WatchSlot slot);
void pin_watch_slot(uint32_t index);
bool is_key_watched(WatchKey key);
bool is_key_subscribed(WatchKey key);

// Tracking and notification.
void track_watch(WatchKey key);
void untrack_watch(WatchKey key, ObserverKey observer);
void notify_watchers(WatchKey key);
void notify_key_path(std::span<const uint64_t> path, std::string_view label, ChangeKind kind);
void notify_keys(std::span<const uint64_t> path, std::string_view label);
// Wakes the watchers of the key path (store id, record key, field hash) the
// way a write would, without a change entry: for derived state such as a
// relation's member list, which no store write records.
void notify_path_watchers(std::span<const uint64_t> path);

// Change listeners.
void add_change_listener(uint64_t listener_id, ChangeCallback callback);
// Removes every listener with the id; does nothing once the thread's state
// has been destroyed.
void remove_change_listener(uint64_t listener_id);
bool has_change_listeners();
void notify_change_listeners(const ChangeEntry& entry);
// Reads the thread's next listener id and advances the counter (starts at 1).
uint64_t take_change_listener_id();

std::optional<std::string_view> current_change_origin();

// Installs a change origin for its lifetime and puts the previous one back
// when it ends, also when a failure ends the scope.
class ChangeOriginScope {
  public:
    explicit ChangeOriginScope(std::optional<std::string_view> origin);
    ~ChangeOriginScope();
    ChangeOriginScope(const ChangeOriginScope&) = delete;
    ChangeOriginScope& operator=(const ChangeOriginScope&) = delete;

  private:
    std::optional<std::string_view> saved_;
};

// A snapshot of one slot, for diagnostics and tests.
struct WatchSlotInfo {
    WatchKey key;
    uint32_t generation = 0;
    uint32_t child_count = 0;
    uint32_t subscribed_count = 0;
    bool occupied = false;
    bool pinned = false;
};
std::optional<WatchSlotInfo> watch_slot_info(uint32_t index);
size_t watch_slot_entry_count();
size_t subscription_count();
size_t subscriber_count(WatchKey key);

}  // namespace qev_model

template <>
struct std::hash<qev_model::WatchKey> {
    size_t operator()(const qev_model::WatchKey& k) const noexcept {
        uint64_t h = 0xcbf29ce484222325ULL;
        for (uint64_t w : {uint64_t(k.parent.index) << 32 | k.parent.generation, k.key}) {
            h ^= w;
            h *= 0x100000001b3ULL;
            h ^= h >> 29;
        }
        return static_cast<size_t>(h);
    }
};
