// What a live query reads, as the container needs to know it to mark the
// query dirty when a reported write may change its result, and the interface
// through which the container reaches its live queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev_model/change_entry.hpp"
#include "qev_persistence/changes/change_set.hpp"

namespace qev_persistence {

// One relation a typed query follows: through an optional link-row store to
// a target store, reading these fields (and their columns) there.
struct RelationHop {
    std::optional<uint64_t> link_store_id;
    uint64_t target_store_id = 0;
    std::vector<std::string> field_names;
    std::vector<std::string> column_names;
};

// A query either names the tables it reads (its text form) or is typed over
// one store.
struct QueryReads {
    struct Text {
        std::vector<std::string> tables;
    };
    struct Typed {
        uint64_t store_id = 0;
        std::vector<std::string> read_columns;
        std::vector<std::string> joined_columns;
        std::vector<RelationHop> hops;
    };
    std::variant<Text, Typed> form;
};

// Whether `entry` may change the result of a query that reads `reads`. An
// entry that touches no key, and the store-level echo of a record write,
// affect nothing.
bool change_affects(const QueryReads& reads, const qev_model::ChangeEntry& entry,
                    const TableMap& tables);

// A live query as the container sees it: marked dirty by reported writes and
// told after every successful flush what it wrote.
class QueryDependent {
  public:
    virtual ~QueryDependent() = default;
    virtual QueryReads reads() const = 0;
    virtual bool is_dirty() const = 0;
    virtual void mark_dirty() = 0;
    // Called after a successful flush (also one that found nothing queued)
    // with the statements it ran; a dirty query runs again here.
    virtual void refresh_after_flush(const std::vector<Statement>& written) = 0;
    // Clears the dirty flag and runs again now (the attached databases
    // changed).
    virtual void refresh_now() = 0;
};

}  // namespace qev_persistence
