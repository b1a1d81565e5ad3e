// The per-thread watch table, subscription table and change listeners.
#include "qev_model/model_state.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/panic.hpp"
#include "reactive_bridge.hpp"

namespace qev_model {

namespace {

// One node of the watch tree. Its key names the parent slot and an id below it, so a chain of
// slots spells a path such as store, record, field.
struct WatchSlotEntry {
    WatchKey key;
    // Goes up when the slot is freed, so handles from before that stop matching.
    uint32_t generation = 0;
    // Slots in use whose key has this slot as parent.
    uint32_t child_count = 0;
    // Subscribed keys directly below this slot, counted once per key however many observers each
    // has.
    uint32_t subscribed_count = 0;
    bool occupied = false;
    bool pinned = false;
};

// All observers of a key share one trigger; the subscription goes away with its last observer.
struct WatchSubscription {
    std::vector<ObserverKey> observers;
    detail::SubscriptionTrigger trigger;
};

struct ChangeListener {
    uint64_t id;
    ChangeCallback callback;
};

// Each of the three tables has its own borrow flag. Callbacks and triggers are run with none of
// them borrowed, so they can call back into this API.
struct ModelThreadState {
    qev::BorrowFlag listeners_flag;
    std::vector<ChangeListener> listeners;

    // A view, not a copy: the text must live as long as the scope that set it.
    std::optional<std::string_view> origin;

    qev::BorrowFlag watch_flag;
    std::vector<WatchSlotEntry> slots;
    std::vector<uint32_t> free_slots;
    // Finds the slot in use for a key; freeing a slot removes its entry here.
    std::unordered_map<WatchKey, WatchSlot> key_index;

    qev::BorrowFlag subscriptions_flag;
    std::unordered_map<WatchKey, WatchSubscription> subscriptions;

    uint64_t next_listener_id = 1;

    // The root takes index 0 before any key can, and being pinned and occupied it is not handed
    // out for one.
    ModelThreadState() {
        WatchSlotEntry root;
        root.occupied = true;
        root.pinned = true;
        slots.push_back(root);
    }
};

// The state lives from the first model operation of a thread to the thread's
// exit. Its destructor only drops data: the reactive runtime of the thread is
// going away at the same time, so subscriptions are not disposed one by one.
struct StateHolder {
    ModelThreadState* state = nullptr;
    bool destroyed = false;
    ~StateHolder() {
        delete state;
        state = nullptr;
        destroyed = true;
    }
};
thread_local StateHolder holder;

// For calls that may come during thread exit: null means there is nothing left to work on. Other
// callers use `state()`, which panics in that case.
ModelThreadState* state_if_alive() {
    if (holder.destroyed) return nullptr;
    if (holder.state == nullptr) holder.state = new ModelThreadState();
    return holder.state;
}

ModelThreadState& state() {
    ModelThreadState* s = state_if_alive();
    if (s == nullptr)
        qev::panic("qev-model: model state used after its thread's state was destroyed");
    return *s;
}

constexpr const char* WATCH_TABLE = "the model watch table";
constexpr const char* SUBSCRIPTIONS = "the model subscription table";
constexpr const char* LISTENERS = "the model change listeners";

// Checks the generation as well as the index. A handle to index 3 with generation 0 is stale once
// that slot has been freed, even if index 3 now serves another key.
bool slot_live(const ModelThreadState& s, WatchSlot slot) {
    if (slot.is_root()) return true;
    if (slot.index >= s.slots.size()) return false;
    const WatchSlotEntry& e = s.slots[slot.index];
    return e.occupied && e.generation == slot.generation;
}

// Frees `slot` and the slots above it while they are unused (not pinned, no
// live children, no subscribed keys). Called with the watch table borrowed.
void release_watch_slots(ModelThreadState& s, WatchSlot slot) {
    while (slot_live(s, slot) && !slot.is_root()) {
        WatchSlotEntry& e = s.slots[slot.index];
        // Stops at the first slot still in use, so its ancestors stay as well.
        if (e.pinned || e.child_count != 0 || e.subscribed_count != 0) return;
        s.key_index.erase(e.key);
        e.occupied = false;
        // Makes the handles already given out stale before the index can be reused.
        ++e.generation;  // wraps at 2^32
        s.free_slots.push_back(slot.index);
        WatchSlot parent = e.key.parent;
        if (parent.is_root() || !slot_live(s, parent)) return;
        WatchSlotEntry& p = s.slots[parent.index];
        if (p.child_count == 0) return;
        // Losing this child may leave the parent unused, so the loop goes on with it. When the
        // last watched field of a record is dropped, the record's slot goes, and then the store's
        // slot if that was its last child and it is not pinned.
        --p.child_count;
        slot = parent;
    }
}

// Needs the watch table borrowed for writing. A root or stale parent has no count to keep, and the
// count does not drop below zero.
void change_parent_subscribed_count(ModelThreadState& s, WatchSlot parent, int delta) {
    if (parent.is_root() || !slot_live(s, parent)) return;
    WatchSlotEntry& p = s.slots[parent.index];
    if (delta > 0) {
        ++p.subscribed_count;
    } else if (p.subscribed_count > 0) {
        --p.subscribed_count;
    }
}

}  // namespace

// Returns the slot of a key, creating it if needed. A freed index is preferred to growing the
// table, and the handle carries the generation that index has reached.
WatchSlot watch_slot(WatchKey key) {
    ModelThreadState& s = state();
    auto borrow = s.watch_flag.borrow_mut(WATCH_TABLE);
    if (auto it = s.key_index.find(key); it != s.key_index.end()) return it->second;
    uint32_t index;
    if (!s.free_slots.empty()) {
        index = s.free_slots.back();
        s.free_slots.pop_back();
        // The generation is left alone here; resetting it would bring old handles back to life.
        WatchSlotEntry& e = s.slots[index];
        e.key = key;
        e.occupied = true;
        e.pinned = false;
        e.child_count = 0;
        e.subscribed_count = 0;
    } else {
        if (s.slots.size() >= UINT32_MAX) qev::panic("qev-model: watch table is full");
        index = static_cast<uint32_t>(s.slots.size());
        WatchSlotEntry e;
        e.key = key;
        e.occupied = true;
        s.slots.push_back(e);
    }
    WatchSlot handle{index, s.slots[index].generation};
    s.key_index.emplace(key, handle);
    // Keeps the parent from being released while this slot exists. `release_watch_slots` takes the
    // count back.
    if (!key.parent.is_root() && slot_live(s, key.parent)) ++s.slots[key.parent.index].child_count;
    return handle;
}

// Unlike `watch_slot`, creates nothing, so looking up a path to notify does not grow the table.
std::optional<WatchSlot> find_watch_slot(WatchKey key) {
    ModelThreadState& s = state();
    auto borrow = s.watch_flag.borrow(WATCH_TABLE);
    auto it = s.key_index.find(key);
    if (it == s.key_index.end() || !slot_live(s, it->second)) return std::nullopt;
    return it->second;
}

bool watch_slot_live(WatchSlot slot) {
    ModelThreadState& s = state();
    auto borrow = s.watch_flag.borrow(WATCH_TABLE);
    return slot_live(s, slot);
}

// A pinned slot stops `release_watch_slots`, which protects it and the slots above it. An index
// outside the table is ignored.
void pin_watch_slot(uint32_t index) {
    ModelThreadState& s = state();
    auto borrow = s.watch_flag.borrow_mut(WATCH_TABLE);
    if (index < s.slots.size()) s.slots[index].pinned = true;
}

// Tells whether anything below the key is in use. A subscription to the key itself does not count
// here; `is_key_subscribed` answers that.
bool is_key_watched(WatchKey key) {
    ModelThreadState& s = state();
    auto borrow = s.watch_flag.borrow(WATCH_TABLE);
    auto it = s.key_index.find(key);
    if (it == s.key_index.end() || !slot_live(s, it->second)) return false;
    const WatchSlotEntry& e = s.slots[it->second.index];
    return e.child_count != 0 || e.subscribed_count != 0;
}

bool is_key_subscribed(WatchKey key) {
    ModelThreadState& s = state();
    auto borrow = s.subscriptions_flag.borrow(SUBSCRIPTIONS);
    return s.subscriptions.contains(key);
}

// Subscribes the running observer to a key. The first observer creates the subscription and its
// trigger, and later ones join it. The parent's count and the observer's cleanup are handled after
// the subscription table is released, and tracking the trigger comes last.
void track_watch(WatchKey key) {
    std::optional<ObserverKey> observer = detail::running_observer();
    // Reads outside an observer leave no trace.
    if (!observer) return;
    ModelThreadState& s = state();
    bool created = false;
    bool appended = false;
    detail::SubscriptionTrigger trigger;
    {
        auto borrow = s.subscriptions_flag.borrow_mut(SUBSCRIPTIONS);
        auto it = s.subscriptions.find(key);
        if (it == s.subscriptions.end()) {
            it = s.subscriptions
                     .emplace(key, WatchSubscription{{}, detail::create_subscription_trigger()})
                     .first;
            created = true;
        }
        auto& observers = it->second.observers;
        // An observer that reads the same key twice is listed once and registers one cleanup.
        if (std::find(observers.begin(), observers.end(), *observer) == observers.end()) {
            observers.push_back(*observer);
            appended = true;
        }
        trigger = it->second.trigger;
    }
    // Counted per key, not per observer: two observers of one field add 1 in total, matching the
    // single decrement in `untrack_watch` when the last one leaves.
    if (created) {
        auto borrow = s.watch_flag.borrow_mut(WATCH_TABLE);
        change_parent_subscribed_count(s, key.parent, +1);
    }
    if (appended) {
        ObserverKey who = *observer;
        // The pair is captured by value, since the cleanup runs long after this call has returned.
        detail::on_running_observer_cleanup([key, who] { untrack_watch(key, who); });
    }
    detail::track_trigger(trigger);
}

// Undoes `track_watch` for one observer. While others remain, the trigger and the counts stay as
// they are. A key or observer that is not registered is no error.
void untrack_watch(WatchKey key, ObserverKey observer) {
    ModelThreadState* s = state_if_alive();
    if (s == nullptr) return;  // thread exit: nothing left to undo
    detail::SubscriptionTrigger disposed;
    {
        auto borrow = s->subscriptions_flag.borrow_mut(SUBSCRIPTIONS);
        auto it = s->subscriptions.find(key);
        if (it == s->subscriptions.end()) return;
        auto& observers = it->second.observers;
        observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
        if (!observers.empty()) return;
        disposed = it->second.trigger;
        s->subscriptions.erase(it);
    }
    // Disposed after the borrow has ended, so the reactive runtime is not entered with the table
    // locked.
    detail::dispose_subscription_trigger(disposed);
    if (!key.parent.is_root()) {
        auto borrow = s->watch_flag.borrow_mut(WATCH_TABLE);
        // The count must drop first; `release_watch_slots` would otherwise still see the parent as
        // subscribed and keep it.
        change_parent_subscribed_count(*s, key.parent, -1);
        release_watch_slots(*s, key.parent);
    }
}

// Fires the triggers of a key and of each key above it, nearest first. For a field of record 7 in
// store 2 these are the field, then the record, then the store; sibling fields and keys below the
// target are not told.
void notify_watchers(WatchKey key) {
    ModelThreadState& s = state();
    std::vector<WatchKey> chain{key};
    {
        auto borrow = s.watch_flag.borrow(WATCH_TABLE);
        WatchSlot slot = key.parent;
        // A stale parent ends the walk, because its index may by now belong to an unrelated key.
        while (!slot.is_root() && slot_live(s, slot)) {
            const WatchKey& above = s.slots[slot.index].key;
            chain.push_back(above);
            slot = above.parent;
        }
    }
    // Triggers are copied out and fired once the borrow is over, because an observer that runs may
    // track or untrack keys and so change the table.
    std::vector<detail::SubscriptionTrigger> triggers;
    {
        auto borrow = s.subscriptions_flag.borrow(SUBSCRIPTIONS);
        for (const WatchKey& k : chain) {
            if (auto it = s.subscriptions.find(k); it != s.subscriptions.end()) {
                triggers.push_back(it->second.trigger);
            }
        }
    }
    for (const auto& t : triggers) detail::notify_trigger(t);
}

// Notifies along a path of ids, stopping at the deepest key that can have watchers. For path 2, 7,
// 9 the target is 9 below record 7's slot; if record 7 has no slot, nothing below it is subscribed
// and the target becomes 7 below store 2's slot. Listeners get the full path in both cases.
void notify_key_path(std::span<const uint64_t> path, std::string_view label, ChangeKind kind) {
    if (path.empty()) return;
    WatchKey target{WatchSlot::root(), path.back()};
    WatchSlot parent = WatchSlot::root();
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        std::optional<WatchSlot> found = find_watch_slot(WatchKey{parent, path[i]});
        if (!found) {
            target = WatchKey{parent, path[i]};
            break;
        }
        parent = *found;
        // Reached with the last parent found, when the final id can be placed. A path of one id
        // skips the loop and keeps the target below the root.
        if (i + 2 == path.size()) target = WatchKey{parent, path.back()};
    }
    if (has_change_listeners()) {
        ChangeEntry entry{std::vector<uint64_t>(path.begin(), path.end()), label,
                          current_change_origin(), kind};
        notify_change_listeners(entry);
    }
    notify_watchers(target);
}

// Picks its target as `notify_key_path` does but leaves the change listeners out.
void notify_path_watchers(std::span<const uint64_t> path) {
    if (path.empty()) return;
    WatchSlot parent = WatchSlot::root();
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        std::optional<WatchSlot> found = find_watch_slot(WatchKey{parent, path[i]});
        if (!found) {
            notify_watchers(WatchKey{parent, path[i]});
            return;
        }
        parent = *found;
    }
    notify_watchers(WatchKey{parent, path.back()});
}

void notify_keys(std::span<const uint64_t> path, std::string_view label) {
    notify_key_path(path, label, ChangeKind::Update);
}

void add_change_listener(uint64_t listener_id, ChangeCallback callback) {
    ModelThreadState& s = state();
    auto borrow = s.listeners_flag.borrow_mut(LISTENERS);
    // Ids are not checked for duplicates: two listeners with one id are both called and are later
    // removed together.
    s.listeners.push_back(ChangeListener{listener_id, std::move(callback)});
}

void remove_change_listener(uint64_t listener_id) {
    ModelThreadState* s = state_if_alive();
    if (s == nullptr) return;
    std::vector<ChangeListener> removed;  // released after the borrow ends
    auto borrow = s->listeners_flag.borrow_mut(LISTENERS);
    // The stable partition keeps the remaining listeners in the order they were added, which is
    // the order they are called in.
    auto keep = std::stable_partition(s->listeners.begin(), s->listeners.end(),
                                      [&](const ChangeListener& l) { return l.id != listener_id; });
    std::move(keep, s->listeners.end(), std::back_inserter(removed));
    s->listeners.erase(keep, s->listeners.end());
    borrow.release();
}

// Lets callers skip building a `ChangeEntry` that nobody would receive.
bool has_change_listeners() {
    ModelThreadState& s = state();
    auto borrow = s.listeners_flag.borrow(LISTENERS);
    return !s.listeners.empty();
}

void notify_change_listeners(const ChangeEntry& entry) {
    ModelThreadState& s = state();
    // Works on copies, so a callback may add or remove listeners. The change applies from the next
    // entry on: a listener removed midway still gets this one.
    std::vector<ChangeCallback> callbacks;
    {
        auto borrow = s.listeners_flag.borrow(LISTENERS);
        callbacks.reserve(s.listeners.size());
        for (const auto& l : s.listeners) callbacks.push_back(l.callback);
    }
    for (const auto& callback : callbacks) callback(entry);
}

// Ids start at 1 and are counted per thread, so two threads can hand out the same number.
uint64_t take_change_listener_id() {
    return state().next_listener_id++;
}

std::optional<std::string_view> current_change_origin() {
    return state().origin;
}

// Sets the origin for this thread and remembers the previous one. Scopes must end in reverse
// order: with "b" opened inside "a", closing "b" brings "a" back.
ChangeOriginScope::ChangeOriginScope(std::optional<std::string_view> origin)
    : saved_(std::exchange(state().origin, origin)) {}

ChangeOriginScope::~ChangeOriginScope() {
    // Does nothing once the thread's state is gone, where `state()` would panic.
    if (ModelThreadState* s = state_if_alive()) s->origin = saved_;
}

// Looks up by bare index, so it also describes freed slots, with `occupied` false and the
// generation already raised.
std::optional<WatchSlotInfo> watch_slot_info(uint32_t index) {
    ModelThreadState& s = state();
    auto borrow = s.watch_flag.borrow(WATCH_TABLE);
    if (index >= s.slots.size()) return std::nullopt;
    const WatchSlotEntry& e = s.slots[index];
    return WatchSlotInfo{e.key,      e.generation, e.child_count, e.subscribed_count,
                         e.occupied, e.pinned};
}

size_t watch_slot_entry_count() {
    ModelThreadState& s = state();
    auto borrow = s.watch_flag.borrow(WATCH_TABLE);
    // Includes the root and freed slots: a fresh thread gives 1, and the number does not go down
    // when slots are released.
    return s.slots.size();
}

size_t subscription_count() {
    ModelThreadState& s = state();
    auto borrow = s.subscriptions_flag.borrow(SUBSCRIPTIONS);
    // Counts subscribed keys, not observers; `subscriber_count` gives the observers of one key.
    return s.subscriptions.size();
}

size_t subscriber_count(WatchKey key) {
    ModelThreadState& s = state();
    auto borrow = s.subscriptions_flag.borrow(SUBSCRIPTIONS);
    auto it = s.subscriptions.find(key);
    return it == s.subscriptions.end() ? 0 : it->second.observers.size();
}

}  // namespace qev_model
