// Table declarations and their reconciliation with the database: each
// declared table is created, or has missing columns added, under a stored
// fingerprint that makes an unchanged schema cost one SELECT per table.
//
// Invariants:
// 1. A table's fingerprint row in `_qev_schema` changes only after all of
//    the table's statements succeeded; a hook that fails part-way leaves the
//    old fingerprint, so the next open runs again (every step is idempotent
//    or takes the reconciling path).
// 2. A column that exists under a declared name keeps its stored type and
//    constraints.
// 3. An undeclared column that holds data is never dropped: an older build
//    opening a newer file must not delete the newer build's data.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev_persistence/storage_driver.hpp"
#include "qev_persistence/value.hpp"

namespace qev_persistence {

enum class ColumnType : uint8_t { Integer = 0, Real = 1, Text = 2, Blob = 3 };

// The word written into SQL ("INTEGER", "REAL", "TEXT", "BLOB").
std::string_view column_type_word(ColumnType type) noexcept;

struct ColumnDef {
    std::string_view column;  // SQL column name; "id" is the row key
    std::string_view field;   // the record field it binds
    ColumnType type = ColumnType::Integer;
    bool not_null = false;
    bool unique = false;
    bool indexed = false;  // gets its own index
};

enum class OnDelete : uint8_t { SetNull = 0, Cascade = 1, Restrict = 2 };

// "SET NULL", "CASCADE" or "RESTRICT".
std::string_view on_delete_word(OnDelete action) noexcept;

// A link from a column of one table to a column of another.
struct LinkDef {
    std::string_view table;
    std::string_view field;
    std::string_view target_table;
    std::string_view target_column;  // only in the REFERENCES clause
    OnDelete on_delete = OnDelete::SetNull;
};

// A named relation: rows of `target_table` whose `target_column` equals this
// table's `column` are the related rows.
struct NamedRelation {
    std::string_view table;
    std::string_view relation;
    std::string_view column;
    std::string_view target_table;
    std::string_view target_column;
    friend bool operator==(const NamedRelation&, const NamedRelation&) = default;
};

// The static declaration of one table.
struct TableDecl {
    std::string_view table;
    // Fixed with the declaration; a new value whenever the columns, their
    // flags or the indexes change.
    uint64_t seed = 0;
    std::vector<ColumnDef> columns;
    std::vector<std::vector<std::string_view>> composite_indexes;
    // The default record's values in column order; a column added to an
    // existing table is filled with its non-Null default.
    std::vector<Value> default_values;
    std::vector<NamedRelation> relations;
};

// The fingerprint as stored: the seed with each of the table's links folded
// in (field, target table, on-delete word), as 16 lower-case hex digits.
std::string schema_fingerprint(const TableDecl& decl, std::span<const LinkDef> links);

// One column's definition in CREATE TABLE.
std::string column_sql(const ColumnDef& column, std::string_view table,
                       std::span<const LinkDef> links);

// The column names of the table's link fields, in link order.
std::vector<std::string_view> link_columns(const TableDecl& decl, std::span<const LinkDef> links);

// The bookkeeping statements on `_qev_schema` and the schema catalogue.
std::expected<void, DbError> ensure_schema_table(StorageDriver& driver);
std::expected<std::optional<std::string>, DbError> stored_fingerprint(StorageDriver& driver,
                                                                      std::string_view table);
std::expected<bool, DbError> table_exists(StorageDriver& driver, std::string_view table);
std::expected<void, DbError> save_fingerprint(StorageDriver& driver, std::string_view table,
                                              std::string_view fingerprint);

// Brings the table in line with its declaration when the stored fingerprint
// differs (creates it STRICT, or plain when STRICT fails; or adds missing
// columns and drops undeclared empty ones), creates its indexes and saves
// the fingerprint. With an equal stored fingerprint: one SELECT, nothing else.
std::expected<void, DbError> reconcile_table(StorageDriver& driver, const TableDecl& decl,
                                             std::span<const LinkDef> links);

}  // namespace qev_persistence
