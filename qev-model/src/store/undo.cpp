/*
 * Maps store ids to their undo appliers, with each access made under a borrow of one flag.
 */
#include "qev_model/undo.hpp"

namespace qev_model {

namespace {
constexpr const char* APPLIER_TABLE = "the undo applier table";
}

void UndoApplierTable::insert(uint64_t store_id, UndoAppliers appliers) {
    UndoAppliers replaced;  // released after the borrow ends
    auto borrow = flag_.borrow_mut(APPLIER_TABLE);
    // For an id already present, try_emplace leaves appliers untouched, so it can still be moved
    // into the entry below.
    auto [it, inserted] = entries_.try_emplace(store_id, appliers);
    if (!inserted) replaced = std::exchange(it->second, std::move(appliers));
    borrow.release();
}

std::optional<UndoAppliers> UndoApplierTable::find(uint64_t store_id) const {
    auto borrow = flag_.borrow(APPLIER_TABLE);
    auto it = entries_.find(store_id);
    if (it == entries_.end()) return std::nullopt;
    // Returns a copy, so the caller holds no reference into the table once the borrow ends.
    return it->second;
}

size_t UndoApplierTable::size() const {
    auto borrow = flag_.borrow(APPLIER_TABLE);
    return entries_.size();
}

}  // namespace qev_model
