// Link relations: member lists merged with unflushed writes, owner lookups,
// and the owner-removal policies.
#include "qev_persistence/relations/link_relation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "qev_model/field_hash.hpp"
#include "qev_model/model_state.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/key_values.hpp"

namespace qev_persistence {

// Serves link lists from two caches, one from owner to members and one from member to owner, and
// keeps them in step with record changes. A list comes from a database query corrected by the
// container's pending records, and building it fills both caches. When a member is removed or
// relinked, the affected owners' entries are dropped before their watchers are notified, so a
// reader that wakes rebuilds the list. Removing an owner reads its members first, then applies the
// Nullify, Cascade or Deny policy to that copy.
uint64_t relation_name_hash(std::string_view name) {
    return qev_model::field_name_hash(name);
}

LinkRelation::LinkRelation(std::weak_ptr<ModelContainer> container, LinkRelationDecl decl)
    : container_(std::move(container)), decl_(std::move(decl)) {}

std::vector<uint64_t> LinkRelation::members(uint64_t owner) {
    {
        // The block ends this borrow before borrow_mut is called on the same cell further down.
        auto lists = member_lists_.borrow();
        if (auto it = lists->find(owner); it != lists->end()) return it->second;
    }
    auto container = container_.lock();
    // With the container gone the result is empty and is not cached.
    if (!container) return {};
    // The key also ends the ORDER BY, so rows with equal positions still come back in a fixed
    // order.
    const std::string& order =
        decl_.position_column ? *decl_.position_column : decl_.member_key_column;
    std::vector<uint64_t> list = container->query_keys_reported(
        fmt::format("SELECT {0} FROM {1} WHERE {2} = ? ORDER BY {3}, {0}", decl_.member_key_column,
                    decl_.member_table, decl_.member_link_column, order),
        {record_key_to_value(owner)});

    auto position_or = [this](uint64_t key, double fallback) {
        auto p = decl_.position ? decl_.position(key) : std::nullopt;
        return p.value_or(fallback);
    };
    for (const auto& pending : container->pending_records(decl_.member_store)) {
        auto at = std::find(list.begin(), list.end(), pending.key);
        const bool belongs =
            !pending.is_delete && decl_.owner_of && decl_.owner_of(pending.key) == owner;
        // An empty optional never equals owner, so a pending record whose link was cleared counts
        // as not belonging and leaves the list.
        if (!belongs) {
            if (at != list.end()) list.erase(at);
            continue;
        }
        if (at != list.end()) continue;
        if (!decl_.position_field) {
            // Keeps ascending key order, which lower_bound relies on: pending key 7 enters {2, 5,
            // 9} before 9.
            list.insert(std::lower_bound(list.begin(), list.end(), pending.key), pending.key);
            continue;
        }
        // A pending member without a position gets infinity and goes last, while a listed one
        // without a position counts as 0. The strict comparison puts own position 2 after an equal
        // 2 and before a 3.
        const double own = position_or(pending.key, std::numeric_limits<double>::infinity());
        auto before = std::find_if(list.begin(), list.end(),
                                   [&](uint64_t listed) { return position_or(listed, 0.0) > own; });
        list.insert(before, pending.key);
    }
    {
        auto lists = member_lists_.borrow_mut();
        (*lists)[owner] = list;
    }
    {
        // These reverse entries mirror the cached list, which lets forget_owner find and erase
        // them again.
        auto owners = owners_.borrow_mut();
        for (uint64_t member : list) (*owners)[member] = owner;
    }
    return list;
}

std::optional<uint64_t> LinkRelation::stored_owner(uint64_t member) {
    auto container = container_.lock();
    if (!container) return std::nullopt;
    auto keys = container->query_keys_reported(
        fmt::format("SELECT {} FROM {} WHERE {} = ?", decl_.member_link_column, decl_.member_table,
                    decl_.member_key_column),
        {record_key_to_value(member)});
    if (keys.empty()) return std::nullopt;
    return keys.front();
}

std::optional<uint64_t> LinkRelation::owner_of(uint64_t member) {
    {
        auto owners = owners_.borrow();
        // The cached owner wins over the declared one until forget_owner drops it.
        if (auto it = owners->find(member); it != owners->end()) return it->second;
    }
    if (decl_.owner_of) {
        if (auto owner = decl_.owner_of(member)) return owner;
    }
    return stored_owner(member);
}

void LinkRelation::forget_owner(uint64_t owner) {
    auto lists = member_lists_.borrow_mut();
    auto it = lists->find(owner);
    if (it == lists->end()) return;
    auto owners = owners_.borrow_mut();
    // The reverse entries are erased by walking the list, so the list itself has to go last.
    for (uint64_t member : it->second) owners->erase(member);
    lists->erase(it);
}

void LinkRelation::wake(uint64_t owner) const {
    const uint64_t path[] = {decl_.owner_store, owner, relation_name_hash(decl_.name)};
    qev_model::notify_path_watchers(path);
}

void LinkRelation::member_removed(uint64_t member) {
    if (auto owner = owner_of(member)) {
        forget_owner(*owner);
        wake(*owner);
    }
}

void LinkRelation::member_relinked(uint64_t member) {
    // The old owner is not looked up through owner_of, because that could answer with the
    // declaration's new owner. It comes from the cache, else from the stored row.
    const std::optional<uint64_t> new_owner =
        decl_.owner_of ? decl_.owner_of(member) : std::nullopt;
    std::optional<uint64_t> old_owner;
    {
        auto owners = owners_.borrow();
        if (auto it = owners->find(member); it != owners->end()) old_owner = it->second;
    }
    if (!old_owner) old_owner = stored_owner(member);
    if (old_owner) {
        forget_owner(*old_owner);
        // Both lists are dropped before either wake. For a move from owner 3 to owner 8, a reader
        // woken for 3 cannot find the outdated list of 8.
        if (new_owner && new_owner != old_owner) forget_owner(*new_owner);
        wake(*old_owner);
        if (new_owner && new_owner != old_owner) wake(*new_owner);
    } else if (new_owner) {
        forget_owner(*new_owner);
        wake(*new_owner);
    }
}

void LinkRelation::owner_removed(ModelContainer& container, uint64_t owner) {
    // The list is read before the caches are cleared, and the loops below run over this copy while
    // the callbacks change members.
    const std::vector<uint64_t> list = members(owner);
    forget_owner(owner);
    if (list.empty()) return;
    switch (decl_.policy) {
        case LinkPolicy::Nullify:
            if (decl_.preload) decl_.preload(list);
            if (decl_.set_link) {
                for (uint64_t member : list) decl_.set_link(member, std::nullopt);
            }
            break;
        case LinkPolicy::Cascade:
            if (container.capture_old_values() && decl_.preload) decl_.preload(list);
            if (decl_.delete_member) {
                for (uint64_t member : list) decl_.delete_member(member);
            }
            break;
        case LinkPolicy::Deny:
            // This branch changes no members and only records the error.
            container.set_last_error(
                fmt::format("deny: `{}` was deleted while `{}` rows still reference it — use "
                            "ModelContainer::delete for deny relations",
                            decl_.name, decl_.member_link_field));
            break;
    }
}

void LinkRelation::clear_caches() {
    member_lists_.borrow_mut()->clear();
    owners_.borrow_mut()->clear();
}

}  // namespace qev_persistence
