// Membership relations: pair lists merged with unflushed link rows,
// positions, and unlinking a removed record.
#include "qev_persistence/relations/membership_relation.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qev_model/model_state.hpp"
#include "qev_model/record_key.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/key_values.hpp"
#include "qev_persistence/relations/link_relation.hpp"

namespace qev_persistence {

namespace {
// Serves both directions of a pair relation, each from its own list cache, and removes links when
// a record on either side goes away. A list is read from the link table, then corrected by pending
// link rows, whose keys resolve to a pair of side 0 and side 1. A changed link row drops the two
// lists it touches before waking their watchers. Unlinking a removed record walks its list,
// removes each link row and, if the policy asks for it, deletes partners left without links.
std::optional<qev_model::RecordKey::Pair> pair_of(uint64_t key) {
    auto resolved = qev_model::RecordKey::resolve(key);
    if (!resolved) return std::nullopt;
    if (const auto* pair = std::get_if<qev_model::RecordKey::Pair>(&resolved->variant())) {
        return *pair;
    }
    return std::nullopt;
}

void wake(uint64_t store, uint64_t key, std::string_view name) {
    const uint64_t path[] = {store, key, relation_name_hash(name)};
    qev_model::notify_path_watchers(path);
}
}  // namespace

MembershipRelation::MembershipRelation(std::weak_ptr<ModelContainer> container,
                                       MembershipRelationDecl decl)
    : container_(std::move(container)), decl_(std::move(decl)) {}

const std::string& MembershipRelation::side_name(bool side0) const {
    // Side 1 may have no name of its own, and then side 0's name stands in.
    if (side0 || !decl_.side1_name) return decl_.side0_name;
    return *decl_.side1_name;
}

std::vector<uint64_t> MembershipRelation::members(uint64_t key, bool from_side0) {
    auto& cell = from_side0 ? side0_lists_ : side1_lists_;
    {
        auto lists = cell.borrow();
        if (auto it = lists->find(key); it != lists->end()) return it->second;
    }
    auto container = container_.lock();
    if (!container) return {};
    const std::string& listed = from_side0 ? decl_.side1_column : decl_.side0_column;
    const std::string& given = from_side0 ? decl_.side0_column : decl_.side1_column;
    // Positions order only the lists read from side 0; the other direction is sorted by key.
    const bool by_position = from_side0 && decl_.ordered;
    const std::string order = by_position ? "position, " + listed : listed;
    std::vector<uint64_t> list =
        container->query_keys_reported(fmt::format("SELECT {} FROM {} WHERE {} = ? ORDER BY {}",
                                                   listed, decl_.link_table, given, order),
                                       {record_key_to_value(key)});
    for (const auto& pending : container->pending_records(decl_.link_store)) {
        auto pair = pair_of(pending.key);
        // Keys that do not resolve to a pair cannot name a link, so they are skipped.
        if (!pair) continue;
        const uint64_t mine = from_side0 ? pair->first : pair->second;
        const uint64_t other = from_side0 ? pair->second : pair->first;
        if (mine != key) continue;
        auto at = std::find(list.begin(), list.end(), other);
        if (pending.is_delete) {
            if (at != list.end()) list.erase(at);
            continue;
        }
        // The query already returned this pair, and a second insert would list it twice.
        if (at != list.end()) continue;
        if (by_position) {
            // The new entry goes before the first strictly greater position. With listed positions
            // 1, 2 and 3, an own position of 2 lands after the equal 2.
            const double own = position(key, other);
            auto before = std::find_if(list.begin(), list.end(), [&](uint64_t listed_key) {
                return position(key, listed_key) > own;
            });
            list.insert(before, other);
        } else {
            // Needs the ascending key order that the query gave and earlier inserts kept.
            list.insert(std::lower_bound(list.begin(), list.end(), other), other);
        }
    }
    // The list is cached with pending rows merged in, so a later link change has to go through
    // link_changed to drop it.
    cell.borrow_mut()->insert_or_assign(key, list);
    return list;
}

double MembershipRelation::position(uint64_t side0, uint64_t side1) {
    // The position in decl_.link_rows comes first and the table is asked only when there is none.
    // An unordered relation answers 0 without a query, as the position column is read only for
    // ordered ones.
    if (auto p = qev_model::link_position(decl_.link_rows, side0, side1)) return *p;
    if (!decl_.ordered) return 0.0;
    auto container = container_.lock();
    if (!container) return 0.0;
    auto number = container->query_number_reported(
        fmt::format("SELECT position FROM {} WHERE {} = ? AND {} = ?", decl_.link_table,
                    decl_.side0_column, decl_.side1_column),
        {record_key_to_value(side0), record_key_to_value(side1)});
    return number.value_or(0.0);
}

void MembershipRelation::forget_pair(uint64_t side0, uint64_t side1) {
    side0_lists_.borrow_mut()->erase(side0);
    side1_lists_.borrow_mut()->erase(side1);
}

void MembershipRelation::link_changed(uint64_t link_row_key) {
    auto pair = pair_of(link_row_key);
    if (!pair) return;
    // Dropping comes before waking, so that a woken reader does not get the old list from the
    // cache.
    forget_pair(pair->first, pair->second);
    wake(decl_.side0_store, pair->first, decl_.side0_name);
    // Without a side 1 name there is no path to notify, though that side's list was still dropped
    // above.
    if (decl_.side1_name) wake(decl_.side1_store, pair->second, *decl_.side1_name);
}

void MembershipRelation::unlink_all(bool side0, uint64_t removed) {
    // A copy, so removing link rows below cannot disturb either loop.
    const std::vector<uint64_t> paired = members(removed, side0);
    for (uint64_t other : paired) {
        const uint64_t first = side0 ? removed : other;
        const uint64_t second = side0 ? other : removed;
        // The pair key puts side 0 first whichever side was removed. If 7 goes from side 1 and its
        // partner is 3, the key is (3, 7), not (7, 3).
        decl_.link_rows.remove("unlink", qev_model::ChangeKind::Remove,
                               qev_model::RecordKey::pair(first, second).intern());
    }
    const MembershipPolicy policy = side0 ? decl_.side0_policy : decl_.side1_policy;
    if (policy != MembershipPolicy::UnlinkAndDeleteOrphans) return;
    const auto& delete_other = side0 ? decl_.delete_side1 : decl_.delete_side0;
    for (uint64_t other : paired) {
        // The partner's list is read from the opposite direction and may still hold the removed
        // key, so that key is erased from the copy before the test. A list of {7} becomes empty
        // when 7 is removed and the partner is deleted; {7, 9} keeps 9 and the partner stays.
        auto remaining = members(other, !side0);
        std::erase(remaining, removed);
        if (remaining.empty() && delete_other) delete_other(other);
    }
}

void MembershipRelation::clear_caches() {
    side0_lists_.borrow_mut()->clear();
    side1_lists_.borrow_mut()->clear();
}

}  // namespace qev_persistence
