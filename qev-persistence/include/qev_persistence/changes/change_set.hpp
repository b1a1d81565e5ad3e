// The queue of record writes waiting for the database, and the statements a
// flush turns it into.
//
// Terms
// - A pending change is the state of one record since it was first touched:
//   written whole (`Upsert`), some fields written (`Fields`, an empty list
//   meaning the whole record), or deleted (`Delete`).
// - A statement group gathers records whose update or delete differs only
//   in the key, so that one "... WHERE key IN (...)" serves them all.
//
// Invariants
// 1. `pending` holds exactly the pairs of `touch_order`, each once.
// 2. A record keeps its place in the touch order from its first change on.
// 3. No built statement binds more than 900 values unless its SET values
//    alone exceed 899.
// 4. Records are read (through the table entries) only while statements are
//    built, never while the transaction runs.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qev_model/change_entry.hpp"
#include "qev_persistence/container/table_entry.hpp"
#include "qev_persistence/storage_driver.hpp"
#include "qev_persistence/value.hpp"

namespace qev_persistence {

// The container's table entries keyed by store id.
using TableMap = std::map<uint64_t, TableEntry>;

// Most values one update or delete of a flush binds.
inline constexpr size_t flush_bind_limit = 900;

struct Statement {
    std::string sql;
    std::vector<Value> binds;
    friend bool operator==(const Statement&, const Statement&) = default;
};

struct PendingChange {
    struct Upsert {
        friend bool operator==(Upsert, Upsert) = default;
    };
    struct Fields {
        std::vector<std::string_view> names;  // static field names, first-written order
        friend bool operator==(const Fields&, const Fields&) = default;
    };
    struct Delete {
        friend bool operator==(Delete, Delete) = default;
    };
    std::variant<Upsert, Fields, Delete> state;
    friend bool operator==(const PendingChange&, const PendingChange&) = default;
};

struct RecordPair {
    uint64_t store_id = 0;
    uint64_t key = 0;
    friend bool operator==(RecordPair, RecordPair) = default;
    friend auto operator<=>(RecordPair, RecordPair) = default;
};

struct ChangeSet {
    std::vector<RecordPair> touch_order;
    std::vector<uint64_t> store_wide;
    std::map<RecordPair, PendingChange> pending;

    bool has_changes() const noexcept { return !store_wide.empty() || !pending.empty(); }
    // Queued whole-record writes and field updates, and queued deletes.
    size_t upsert_count() const noexcept;
    size_t delete_count() const noexcept;
};

// Folds one reported write into the set. Entries of stores without a table
// entry, entries that touch no key and the store-level echo of a record
// write (key ALL_RECORDS) change nothing.
void queue_change(ChangeSet& set, const qev_model::ChangeEntry& entry, const TableMap& tables);

// Puts the changes of a flush that failed back in front of those queued
// since: their records keep their earlier places, and a record in both
// ends in the state the two writes make together — a whole-record write or
// a delete absorbs later field updates, a later insert or remove wins, and
// two field lists join in first-written order.
void requeue_in_front(ChangeSet& current, ChangeSet failed);

// "INSERT INTO {table} ({columns}) VALUES (?, ...) ON CONFLICT({keys}) DO
// UPDATE SET c = excluded.c, ..." (or "DO NOTHING" when every column is a key
// column), binding the row's values in column order.
Statement upsert_statement(const TableEntry& entry, std::vector<Value> row);

// Records whose statements differ only in the key.
struct StatementGroup {
    std::vector<uint64_t> keys;           // first-touch order
    std::optional<std::string> set_text;  // absent for deletes
    std::vector<Value> set_values;
    uint64_t store_id = 0;
};

// The upsert-and-update list or the delete list of one flush.
using StatementList = std::vector<std::variant<Statement, StatementGroup>>;

// Finds a group by (SET text, store id, hash of the SET values); equality of
// the values decides, the hash only narrows the search.
using GroupIndex = std::unordered_multimap<uint64_t, size_t>;

// The hash that indexes groups: kind numbers and payload bytes of the values
// folded in order; 0 for no values.
uint64_t set_values_hash(const std::vector<Value>& values);
// Same kind and content position by position; a NaN equals nothing.
bool same_set_values(const std::vector<Value>& a, const std::vector<Value>& b);

// Files `key` into the list's group with the same store id, SET text and
// equal SET values, or starts a new group at the end of the list.
void add_to_group(StatementList& list, GroupIndex& index, uint64_t store_id,
                  std::optional<std::string> set_text, std::vector<Value> set_values, uint64_t key);

// Every statement a flush of `set` runs, in order: store-wide upserts, then
// upserts and updates by first touch, then deletes by first touch. Reads the
// records through the table entries; records no longer held are skipped.
std::vector<Statement> build_flush_statements(const ChangeSet& set, const TableMap& tables);

// Runs the statements in one transaction: "BEGIN", each statement, "COMMIT".
// A failed statement rolls back and its error is the result. A failed COMMIT
// is the result too; when the connection is still inside the transaction
// (a busy database keeps it open) it is rolled back as well, so that the next
// flush can begin. A failure of a rollback itself is ignored.
std::expected<void, DbError> run_in_transaction(StorageDriver& driver,
                                                const std::vector<Statement>& statements);

}  // namespace qev_persistence
