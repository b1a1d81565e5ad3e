// A link relation: each member record names its owner in one link column
// (one owner, many members, optionally ordered by a position), with caches of
// who belongs to whom and the policy for the members when the owner goes.
//
// Invariants
// 1. A cached member list is the database's answer merged with the
//    container's unflushed writes, so checks inside a handler see its own
//    writes; it is kept until a change touches the owner.
// 2. The owner map holds an entry for every member of a cached list.
// 3. The relation holds its container weakly; once it is gone, lookups that
//    need the database answer empty.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"

namespace qev_persistence {

class ModelContainer;

// What happens to the members when their owner is removed.
enum class LinkPolicy : uint8_t { Nullify = 0, Cascade = 1, Deny = 2 };

// The hash of a relation (or side) name in watch paths: the field-name hash.
uint64_t relation_name_hash(std::string_view name);

struct LinkRelationDecl {
    std::string name;
    std::string member_table;
    std::string member_key_column;
    std::string member_link_field;
    std::string member_link_column;
    // The owner a loaded member record names.
    qev::SharedFn<std::optional<uint64_t>(uint64_t member)> owner_of;
    // Writes the member's link field (none clears it).
    qev::SharedFn<void(uint64_t member, std::optional<uint64_t> owner)> set_link;
    qev::SharedFn<void(uint64_t member)> delete_member;
    qev::SharedFn<void(std::span<const uint64_t> members)> preload;
    qev::SharedFn<std::optional<double>(uint64_t member)> position;
    uint64_t owner_store = 0;
    uint64_t member_store = 0;
    std::optional<std::string> position_field;
    std::optional<std::string> position_column;
    LinkPolicy policy = LinkPolicy::Nullify;
};

class LinkRelation {
  public:
    LinkRelation(std::weak_ptr<ModelContainer> container, LinkRelationDecl decl);

    const LinkRelationDecl& decl() const noexcept { return decl_; }

    // The owner's members in order (position, then key).
    std::vector<uint64_t> members(uint64_t owner);
    std::optional<uint64_t> owner_of(uint64_t member);
    // Drops the owner's cached list and its members' owner entries.
    void forget_owner(uint64_t owner);
    // A member left: its owner's list is forgotten and the owner woken.
    void member_removed(uint64_t member);
    // A member's link field changed: old and new owner forgotten and woken.
    void member_relinked(uint64_t member);
    // The owner was removed: the policy runs on its members.
    void owner_removed(ModelContainer& container, uint64_t owner);
    // Wakes the readers of the owner's member list.
    void wake(uint64_t owner) const;
    void clear_caches();

  private:
    // The link column of the member's row in the database.
    std::optional<uint64_t> stored_owner(uint64_t member);

    std::weak_ptr<ModelContainer> container_;
    LinkRelationDecl decl_;
    qev::BorrowCell<std::map<uint64_t, std::vector<uint64_t>>> member_lists_{
        "a link relation's member lists"};
    qev::BorrowCell<std::unordered_map<uint64_t, uint64_t>> owners_{"a link relation's owner map"};
};

}  // namespace qev_persistence
