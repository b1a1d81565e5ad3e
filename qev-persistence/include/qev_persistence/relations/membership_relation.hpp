// A membership relation: a link table pairs records of two types (side 0
// and side 1, many to many), optionally ordering the side-1 records of a
// side-0 record by a "position" column. Its link rows are records of a
// `Store<LinkRow>` keyed by the pair (side-0 key, side-1 key).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_model/store.hpp"

namespace qev_persistence {

class ModelContainer;

// What happens when a record of one side is removed.
enum class MembershipPolicy : uint8_t { Unlink = 0, UnlinkAndDeleteOrphans = 1, Deny = 2 };

struct MembershipRelationDecl {
    std::optional<std::string> side1_name;
    std::string link_table;
    std::string side0_column;
    std::string side1_column;
    std::string side0_name;
    qev::SharedFn<void(uint64_t key)> delete_side0;
    qev::SharedFn<void(uint64_t key)> delete_side1;
    uint64_t side0_store = 0;
    uint64_t side1_store = 0;
    uint64_t link_store = 0;
    qev_model::Store<qev_model::LinkRow> link_rows;
    MembershipPolicy side1_policy = MembershipPolicy::Unlink;  // for removed side-1 records
    MembershipPolicy side0_policy = MembershipPolicy::Unlink;  // for removed side-0 records
    bool ordered = false;
};

class MembershipRelation {
  public:
    MembershipRelation(std::weak_ptr<ModelContainer> container, MembershipRelationDecl decl);

    const MembershipRelationDecl& decl() const noexcept { return decl_; }
    // The name a side is called by (side 1 falls back to the side-0 name).
    const std::string& side_name(bool side0) const;

    // `from_side0`: the side-1 keys paired with a side-0 key (by position
    // when ordered); otherwise the side-0 keys paired with a side-1 key.
    std::vector<uint64_t> members(uint64_t key, bool from_side0);
    double position(uint64_t side0, uint64_t side1);
    void forget_pair(uint64_t side0, uint64_t side1);
    // A link row was created, removed or re-positioned.
    void link_changed(uint64_t link_row_key);
    // A record of one side was removed: its link rows go (label "unlink").
    void unlink_all(bool side0, uint64_t removed);
    void clear_caches();

  private:
    std::weak_ptr<ModelContainer> container_;
    MembershipRelationDecl decl_;
    qev::BorrowCell<std::map<uint64_t, std::vector<uint64_t>>> side0_lists_{
        "a membership's side-0 lists"};
    qev::BorrowCell<std::map<uint64_t, std::vector<uint64_t>>> side1_lists_{
        "a membership's side-1 lists"};
};

}  // namespace qev_persistence
