// Fingerprints, column definitions, the `_qev_schema` statements and the
// per-table reconciliation.
#include "qev_persistence/container/table_schema.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "qev/log.hpp"

namespace qev_persistence {

namespace {
constexpr const char* kLogTarget = "qev_persistence";

// The per-byte fold of the fingerprints. The multiplier is deliberately not
// the usual FNV prime: stored fingerprints depend on it.
uint64_t fold_bytes(uint64_t h, std::string_view bytes) {
    // Bytes are read as unsigned, so those above 0x7f fold the same whether char is signed or not.
    // The product wraps at 64 bits, and an empty string leaves h as it was.
    for (unsigned char b : bytes) h = (h ^ b) * 0x1000000001b3ULL;
    return h;
}

// A name read from the database file, written as a quoted identifier so that
// no name can change what the statement does.
std::string quote_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // SQL escapes a quote inside a quoted identifier by doubling it: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// For statements where only success or failure matters; whatever else execute returns is dropped.
std::expected<void, DbError> run(StorageDriver& driver, const std::string& sql,
                                 const Params& params = {}) {
    auto r = driver.execute(sql, params);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

// Runs `body` holding the database's write lock from the start (BEGIN
// IMMEDIATE waits out other writers under the busy timeout), so that what it
// reads of the schema stays true while it changes it: another process that
// opens the same new file at once waits, then finds the tables made.
template <class Body>
std::expected<void, DbError> with_write_lock(StorageDriver& driver, Body&& body) {
    // If this fails, no transaction was opened, so there is nothing to roll back and body never
    // runs.
    if (auto r = run(driver, "BEGIN IMMEDIATE"); !r) return r;
    // The body must not begin a transaction of its own, since SQLite rejects BEGIN inside an open
    // one.
    std::expected<void, DbError> done = body();
    if (!done) {
        (void)run(driver, "ROLLBACK");  // the body's own error is the one to report
        return done;
    }
    return run(driver, "COMMIT");
}

std::string create_table_sql(const TableDecl& decl, std::span<const LinkDef> links) {
    std::string defs;
    for (const auto& column : decl.columns) {
        if (!defs.empty()) defs += ", ";
        defs += column_sql(column, decl.table, links);
    }
    // Declared names go in unquoted, here and in the other statements built from a TableDecl, so
    // they must be plain SQL identifiers. A typical result is CREATE TABLE note (id INTEGER
    // PRIMARY KEY, title TEXT NOT NULL).
    return fmt::format("CREATE TABLE {} ({})", decl.table, defs);
}

std::expected<void, DbError> create_table(StorageDriver& driver, const TableDecl& decl,
                                          std::span<const LinkDef> links) {
    const std::string sql = create_table_sql(decl, links);
    // Any failure leads to the plain form, not just a missing STRICT. An error with another cause
    // comes up again there and is reported then.
    if (driver.execute(fmt::format("{} STRICT", sql), {})) return {};
    // An SQLite without STRICT tables: the plain form; only its error counts.
    return run(driver, sql);
}

// Brings an existing table in line with the declaration: missing columns are added first, then
// undeclared ones that hold nothing are dropped. Columns are matched by name alone, and one
// already present is left as it is. Runs inside the caller's write transaction, so a failure
// midway undoes the earlier steps as well.
std::expected<void, DbError> reconcile_columns(StorageDriver& driver, const TableDecl& decl) {
    std::vector<std::string> existing;
    auto info =
        driver.query(fmt::format("PRAGMA table_info({})", decl.table), {}, [&](const Row& row) {
            // In a table_info row, value 0 is the column's position and value 1 its name.
            auto name = row.get(1);
            if (name && name->if_text()) existing.push_back(*name->if_text());
        });
    if (!info) return std::unexpected(std::move(info.error()));

    // Walked by index because default_values runs parallel to columns.
    for (size_t i = 0; i < decl.columns.size(); ++i) {
        const ColumnDef& column = decl.columns[i];
        if (std::find(existing.begin(), existing.end(), column.column) != existing.end()) continue;
        if (auto r = run(driver, fmt::format("ALTER TABLE {} ADD COLUMN {} {}", decl.table,
                                             column.column, column_type_word(column.type)));
            !r) {
            return r;
        }
        // default_values may be shorter than columns; a column past its end has no fill and stays
        // NULL in the old rows. With columns {id, title, rank}, defaults {null, null, 0} and a
        // table lacking rank, i = 2 adds rank and sets it to 0.
        const Value fill = i < decl.default_values.size() ? decl.default_values[i] : Value::null();
        if (!fill.is_null()) {
            // No WHERE is needed: the column was added just above, so no row has a value in it yet
            // that could be overwritten.
            if (auto r = run(driver, fmt::format("UPDATE {} SET {} = ?", decl.table, column.column),
                             {fill});
                !r) {
                return r;
            }
        }
    }

    for (const auto& name : existing) {
        const bool declared = std::any_of(decl.columns.begin(), decl.columns.end(),
                                          [&](const ColumnDef& c) { return c.column == name; });
        if (declared) continue;
        bool holds_data = false;
        // One non-null value is enough to keep the column, so the search stops at the first. A
        // table without rows counts as holding no data. The name came from the database file,
        // hence the quoting.
        auto probe = driver.query(fmt::format("SELECT 1 FROM {} WHERE {} IS NOT NULL LIMIT 1",
                                              decl.table, quote_identifier(name)),
                                  {}, [&](const Row&) { holds_data = true; });
        if (!probe) return std::unexpected(std::move(probe.error()));
        if (holds_data) {
            QEV_WARN(kLogTarget,
                     "keeping column {}.{}: this build does not declare it, but it holds data",
                     decl.table, name);
            // A kept column does not block the rest: the fingerprint is still saved, so it is
            // looked at again only when the fingerprint next differs.
            continue;
        }
        QEV_WARN(kLogTarget, "dropping undeclared empty column {}.{}", decl.table, name);
        if (auto r = run(driver, fmt::format("ALTER TABLE {} DROP COLUMN {}", decl.table,
                                             quote_identifier(name)));
            !r) {
            return r;
        }
    }
    return {};
}

// Has to run after the columns are in place, since an index can name one that was just added.
std::expected<void, DbError> create_indexes(StorageDriver& driver, const TableDecl& decl,
                                            std::span<const LinkDef> links) {
    const auto linked = link_columns(decl, links);
    for (const auto& column : decl.columns) {
        // Link columns are indexed even when not declared so, because SQLite does not index the
        // referencing side of a foreign key and would scan the table when a parent row is deleted.
        // The "id" column is left out because its primary key already serves lookups.
        const bool is_link = column.column != "id" &&
                             std::find(linked.begin(), linked.end(), column.column) != linked.end();
        if (!column.indexed && !is_link) continue;
        // IF NOT EXISTS goes by the index name, so repeating this for an existing table does
        // nothing. Table note and column folder_id give qev_idx_note_folder_id.
        if (auto r =
                run(driver, fmt::format("CREATE INDEX IF NOT EXISTS qev_idx_{0}_{1} ON {0}({1})",
                                        decl.table, column.column));
            !r) {
            return r;
        }
    }
    // Column order within the index is kept as declared. For note with {a, b} this makes
    // qev_idx_note_a_b on note(a, b).
    for (const auto& index : decl.composite_indexes) {
        if (auto r =
                run(driver, fmt::format("CREATE INDEX IF NOT EXISTS qev_idx_{0}_{1} ON {0}({2})",
                                        decl.table, fmt::join(index, "_"), fmt::join(index, ", ")));
            !r) {
            return r;
        }
    }
    return {};
}
}  // namespace

// All four words are types that STRICT tables accept. The return after the switch covers a value
// outside the enum.
std::string_view column_type_word(ColumnType type) noexcept {
    switch (type) {
        case ColumnType::Integer:
            return "INTEGER";
        case ColumnType::Real:
            return "REAL";
        case ColumnType::Text:
            return "TEXT";
        case ColumnType::Blob:
            return "BLOB";
    }
    return "BLOB";
}

// These words go into the fingerprint as well as the SQL, so changing one changes the fingerprint
// of each table with a link using it.
std::string_view on_delete_word(OnDelete action) noexcept {
    switch (action) {
        case OnDelete::SetNull:
            return "SET NULL";
        case OnDelete::Cascade:
            return "CASCADE";
        case OnDelete::Restrict:
            return "RESTRICT";
    }
    return "RESTRICT";
}

// Starts from the declaration's seed and folds in this table's links in the order given, so
// reordering them changes the result. A table with no links gets its seed, as 16 zero-padded hex
// digits: 255 gives 00000000000000ff.
std::string schema_fingerprint(const TableDecl& decl, std::span<const LinkDef> links) {
    uint64_t h = decl.seed;
    for (const auto& link : links) {
        if (link.table != decl.table) continue;
        h = fold_bytes(h, link.field);
        h = fold_bytes(h, link.target_table);
        h = fold_bytes(h, on_delete_word(link.on_delete));
    }
    return fmt::format("{:016x}", h);
}

std::string column_sql(const ColumnDef& column, std::string_view table,
                       std::span<const LinkDef> links) {
    std::string sql = fmt::format("{} {}", column.column, column_type_word(column.type));
    // Returns early, so the not_null, unique and link settings of an "id" column have no effect.
    if (column.column == "id") return sql + " PRIMARY KEY";
    if (column.not_null) sql += " NOT NULL";
    if (column.unique) sql += " UNIQUE";
    for (const auto& link : links) {
        // Links name the field, not the SQL column, so the match is on column.field. The first
        // matching link wins.
        if (link.table == table && link.field == column.field) {
            // Deferred checking waits until COMMIT, so within a transaction a row may be written
            // before the row it refers to.
            sql +=
                fmt::format(" REFERENCES {}({}) ON DELETE {} DEFERRABLE INITIALLY DEFERRED",
                            link.target_table, link.target_column, on_delete_word(link.on_delete));
            break;
        }
    }
    return sql;
}

// Translates each link's field into its SQL column name; a link whose field has no column adds
// nothing. The views point into decl, which must outlive the result.
std::vector<std::string_view> link_columns(const TableDecl& decl, std::span<const LinkDef> links) {
    std::vector<std::string_view> out;
    for (const auto& link : links) {
        if (link.table != decl.table) continue;
        for (const auto& column : decl.columns) {
            if (column.field == link.field) {
                out.push_back(column.column);
                break;
            }
        }
    }
    return out;
}

// Has to succeed before stored_fingerprint or save_fingerprint is used, as both statements fail
// without this table.
std::expected<void, DbError> ensure_schema_table(StorageDriver& driver) {
    // Looked up first so that opening an existing file issues no DDL at all.
    auto exists = table_exists(driver, "_qev_schema");
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (*exists) return {};
    return with_write_lock(driver, [&] {
        // IF NOT EXISTS covers another process making the table between the lookup above and
        // getting the lock.
        return run(driver,
                   "CREATE TABLE IF NOT EXISTS _qev_schema (table_name TEXT PRIMARY KEY, "
                   "fingerprint TEXT NOT NULL, version INTEGER NOT NULL)");
    });
}

// An empty optional means no fingerprint is recorded for the table; a failed query is returned as
// an error instead. The table name is the primary key, so at most one row comes back.
std::expected<std::optional<std::string>, DbError> stored_fingerprint(StorageDriver& driver,
                                                                      std::string_view table) {
    std::optional<std::string> found;
    auto r = driver.query("SELECT fingerprint FROM _qev_schema WHERE table_name = ?",
                          {Value::text(std::string(table))}, [&](const Row& row) {
                              auto value = row.get(0);
                              if (value && value->if_text()) found = *value->if_text();
                          });
    if (!r) return std::unexpected(std::move(r.error()));
    return found;
}

std::expected<bool, DbError> table_exists(StorageDriver& driver, std::string_view table) {
    bool found = false;
    // The type filter keeps a view or index of the same name from counting as the table.
    auto r = driver.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?",
                          {Value::text(std::string(table))}, [&](const Row&) { found = true; });
    if (!r) return std::unexpected(std::move(r.error()));
    return found;
}

std::expected<void, DbError> save_fingerprint(StorageDriver& driver, std::string_view table,
                                              std::string_view fingerprint) {
    // A first save inserts version 0; later saves replace the fingerprint and leave the stored
    // version alone.
    return run(driver,
               "INSERT INTO _qev_schema (table_name, fingerprint, version) VALUES (?, ?, 0) ON "
               "CONFLICT(table_name) DO UPDATE SET fingerprint = excluded.fingerprint",
               {Value::text(std::string(table)), Value::text(std::string(fingerprint))});
}

std::expected<void, DbError> reconcile_table(StorageDriver& driver, const TableDecl& decl,
                                             std::span<const LinkDef> links) {
    const std::string fingerprint = schema_fingerprint(decl, links);
    auto stored = stored_fingerprint(driver, decl.table);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // The usual path on opening an up-to-date file: it ends here without taking the write lock. A
    // table with no stored fingerprint never compares equal, so it goes on.
    if (*stored == fingerprint) return {};

    return with_write_lock(driver, [&]() -> std::expected<void, DbError> {
        // Read again under the lock: another process may have just done it.
        auto current = stored_fingerprint(driver, decl.table);
        if (!current) return std::unexpected(std::move(current.error()));
        if (*current == fingerprint) return {};
        auto exists = table_exists(driver, decl.table);
        if (!exists) return std::unexpected(std::move(exists.error()));
        // Existence is checked apart from the fingerprint, so a table that is present but has none
        // recorded is reconciled with its rows kept, not created again.
        auto shaped = *exists ? reconcile_columns(driver, decl) : create_table(driver, decl, links);
        if (!shaped) return shaped;
        if (auto r = create_indexes(driver, decl, links); !r) return r;
        // Saved last and in the same transaction as the changes. If any step fails, the rollback
        // leaves the old fingerprint in place and the next call tries again.
        return save_fingerprint(driver, decl.table, fingerprint);
    });
}

}  // namespace qev_persistence
