// Undo appliers: the three writes through which an undo stack restores
// records — set one field by name, put a record back, take a record out.
// They write through the ordinary protocol (entries labelled "undo" for whole
// records, the field's name for a field), so an undone change is persisted
// like any other write. This system installs no undo stack: nothing creates
// an applier table unless a caller does.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "qev/any_value.hpp"
#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_model/field_hash.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_model/store.hpp"

namespace qev_model {

inline constexpr std::string_view UNDO_LABEL = "undo";

// Assigns one field of the record with key `key` by name; true when assigned
// (the record exists, the name is a field and the value has exactly its
// type). Reports the write as [store id, key, field hash] labelled with the
// name.
template <BoundRecord T>
bool set_field_by_name(const Store<T>& store, uint64_t key, std::string_view name,
                       qev::AnyRef value) {
    using Table = RecordTable<T>;
    // The record's slot first, so that the notification reaches the field's
    // subscribers and not only the record's.
    watch_slot(store.record_watch_key(key));
    bool assigned = store.table()->write([&](Table& t) {
        T* record = t.get_mut(key);
        return record != nullptr && set_field(*record, name, value);
    });
    if (!assigned) return false;
    const uint64_t path[] = {store.store_id(), key, field_name_hash(name)};
    notify_key_path(path, name, ChangeKind::Update);
    return true;
}

// Takes the record out (a missing key still reports both entries).
template <BoundRecord T>
bool undo_remove(const Store<T>& store, uint64_t key) {
    store.remove(UNDO_LABEL, ChangeKind::Remove, key);
    return true;
}

// Puts a copy of `record` back at the end; false, with nothing changed, when
// it is not a value of the store's record type.
template <BoundRecord T>
bool undo_put_back(const Store<T>& store, uint64_t key, qev::AnyRef record) {
    const T* typed = record.get_if<T>();
    if (typed == nullptr) return false;
    store.insert(UNDO_LABEL, ChangeKind::Insert, key, T(*typed));
    return true;
}

struct UndoAppliers {
    qev::SharedFn<bool(uint64_t key, std::string_view name, qev::AnyRef value)> set_field;
    qev::SharedFn<bool(uint64_t key, qev::AnyRef record)> put_back;
    qev::SharedFn<bool(uint64_t key)> remove;
};

// Appliers by store id, behind its own borrow flag.
class UndoApplierTable {
  public:
    // Installs `appliers` under the store id, replacing an earlier entry.
    void insert(uint64_t store_id, UndoAppliers appliers);
    // A copy of the store's appliers, when registered.
    std::optional<UndoAppliers> find(uint64_t store_id) const;
    size_t size() const;

  private:
    mutable qev::BorrowFlag flag_;
    std::unordered_map<uint64_t, UndoAppliers> entries_;
};

template <BoundRecord T>
void register_undo(const Store<T>& store, UndoApplierTable& table) {
    table.insert(store.store_id(),
                 UndoAppliers{[store](uint64_t key, std::string_view name, qev::AnyRef value) {
                                  return set_field_by_name(store, key, name, value);
                              },
                              [store](uint64_t key, qev::AnyRef record) {
                                  return undo_put_back(store, key, record);
                              },
                              [store](uint64_t key) { return undo_remove(store, key); }});
}

}  // namespace qev_model
