// Field references: handles to one field of one record that read it, write
// it, and make reactive readers depend on that field alone.
//
// - `RecordRef<T>`: a record of a store (store handle, key id, and the
//   record's watch slot when the reference was made).
// - `FieldRef<T, V>`: a field of a `RecordRef`, with its static name and two
//   accessors that reach exactly that field.
// - `KeyedFieldRef<T, V>`: the same field of whichever record a key signal
//   names now, for rows reused for different records.
//
// Neither handle keeps the record in memory: an absent record reads as the
// field type's default and ignores writes. Cached slots are tested on every
// use and re-resolved by their key when they were released.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "qev_model/field_hash.hpp"
#include "qev_model/model_state.hpp"
#include "qev_model/store.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_model {

template <Record T>
struct RecordRef {
    Store<T> store;
    uint64_t key = 0;
    WatchSlot slot{};  // may have been released since

    // A reference to the record with `key`, creating the record's slot when
    // absent.
    static RecordRef make(const Store<T>& store, uint64_t key) {
        return RecordRef{store, key, watch_slot(store.record_watch_key(key))};
    }

    // The record's live slot: the cached one, else the one for its key.
    WatchSlot live_slot() const {
        if (watch_slot_live(slot)) return slot;
        return watch_slot(store.record_watch_key(key));
    }

    bool exists() const { return store.contains(key); }
    std::optional<T> get_untracked() const { return store.get(key); }
};

namespace detail {
// Reports one field write: the entry [store id, key, hash] labelled with
// the field's name, then the field's watchers (and those above it).
void report_field_write(uint64_t store_id, uint64_t key, WatchKey field, std::string_view name,
                        uint64_t hash);
}  // namespace detail

template <Record T, class V>
class FieldRef {
  public:
    using Getter = const V& (*)(const T&);
    using Setter = V& (*)(T&);

    static FieldRef make(RecordRef<T> record, std::string_view name, Getter getter, Setter setter) {
        uint64_t hash = field_name_hash(name);
        WatchSlot slot = record.live_slot();
        return FieldRef(std::move(record), name, getter, setter, WatchKey{slot, hash}, hash);
    }

    // A reference to the data member `Member` of T.
    template <auto Member>
    static FieldRef member(RecordRef<T> record, std::string_view name) {
        return make(
            std::move(record), name, [](const T& r) -> const V& { return r.*Member; },
            [](T& r) -> V& { return r.*Member; });
    }

    const RecordRef<T>& record() const noexcept { return record_; }
    std::string_view name() const noexcept { return name_; }
    uint64_t hash() const noexcept { return hash_; }
    WatchKey watch() const noexcept { return watch_; }

    // The field's value, or V{} when the record is absent; subscribes the
    // running observer to this field.
    V get() const {
        track_watch(resolve_watch());
        return get_untracked();
    }

    V get_untracked() const {
        return record_.store.table()->read([this](const RecordTable<T>& t) -> V {
            if (const T* r = t.get(record_.key)) return getter_(*r);
            return V{};
        });
    }

    // Assigns the field when the record is present (an equal value is a
    // change like any other) and reports it; an absent record changes and
    // reports nothing.
    void set(V value) const {
        bool present = record_.store.table()->write([&](RecordTable<T>& t) {
            T* r = t.get_mut(record_.key);
            if (r == nullptr) return false;
            setter_(*r) = std::move(value);
            return true;
        });
        if (!present) return;
        detail::report_field_write(record_.store.store_id(), record_.key, resolve_watch(), name_,
                                   hash_);
    }

  private:
    FieldRef(RecordRef<T> record, std::string_view name, Getter getter, Setter setter,
             WatchKey watch, uint64_t hash)
        : record_(std::move(record)),
          name_(name),
          getter_(getter),
          setter_(setter),
          watch_(watch),
          hash_(hash) {}

    WatchKey resolve_watch() const {
        if (watch_slot_live(watch_.parent)) return watch_;
        return WatchKey{record_.live_slot(), hash_};
    }

    RecordRef<T> record_;
    std::string_view name_;
    Getter getter_;
    Setter setter_;
    WatchKey watch_;
    uint64_t hash_;
};

template <Record T, class V>
class KeyedFieldRef {
  public:
    using Getter = const V& (*)(const T&);

    static KeyedFieldRef make(const Store<T>& store, qev_reactive::Signal<uint64_t> key,
                              std::string_view name, Getter getter) {
        uint64_t hash = field_name_hash(name);
        WatchSlot slot = watch_slot(store.record_watch_key(key.get_untracked()));
        return KeyedFieldRef(store, key, name, getter, WatchKey{slot, hash}, hash);
    }

    template <auto Member>
    static KeyedFieldRef member(const Store<T>& store, qev_reactive::Signal<uint64_t> key,
                                std::string_view name) {
        return make(store, key, name, [](const T& r) -> const V& { return r.*Member; });
    }

    std::string_view name() const noexcept { return name_; }
    uint64_t hash() const noexcept { return hash_; }
    const qev_reactive::Signal<uint64_t>& key() const noexcept { return key_; }

    // The field of the record the key signal names now (V{} when absent);
    // subscribes the running observer to the key signal and to that field.
    V get() const {
        uint64_t k = key_.get();
        WatchSlot slot = watch_slot(store_.record_watch_key(k));
        track_watch(WatchKey{slot, hash_});
        return store_.table()->read([&](const RecordTable<T>& t) -> V {
            if (const T* r = t.get(k)) return getter_(*r);
            return V{};
        });
    }

  private:
    KeyedFieldRef(Store<T> store, qev_reactive::Signal<uint64_t> key, std::string_view name,
                  Getter getter, WatchKey watch, uint64_t hash)
        : store_(store), key_(key), name_(name), getter_(getter), watch_(watch), hash_(hash) {}

    Store<T> store_;
    qev_reactive::Signal<uint64_t> key_;
    std::string_view name_;
    Getter getter_;
    WatchKey watch_;  // filled when made; reads resolve the current key's slot
    uint64_t hash_;
};

}  // namespace qev_model
