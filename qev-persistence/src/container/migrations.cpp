// Running migration stages in version order, each in its own transaction.
#include "qev_persistence/container/migrations.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace qev_persistence {

namespace {
// The database's version is kept in the row named _db, and the upsert serves for the first write
// as well as for later ones. On a conflict only the version changes; the fingerprint stays as
// stored.
constexpr const char* kWriteVersion =
    "INSERT INTO _qev_schema (table_name, fingerprint, version) VALUES ('_db', '', ?) ON "
    "CONFLICT(table_name) DO UPDATE SET version = excluded.version";

// Drops what execute returns on success, so callers can pass the result straight on.
std::expected<void, DbError> run(StorageDriver& driver, std::string_view sql,
                                 const Params& params = {}) {
    auto r = driver.execute(sql, params);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

std::expected<void, DbError> write_version(StorageDriver& driver, uint32_t version) {
    return run(driver, kWriteVersion, {Value::integer(version)});
}

std::unexpected<DbError> schema_error(std::string message) {
    return std::unexpected(DbError{std::move(message), DbErrorKind::Schema});
}

// One stage: its changes and the version it reaches commit together, or not
// at all.
std::expected<void, DbError> run_stage(StorageDriver& driver, MigrationStage& stage) {
    // The step runs inside this transaction. SQLite does not nest BEGIN, so a step must not begin
    // or commit one of its own.
    if (auto r = run(driver, "BEGIN"); !r) return r;
    // A stage without a step is valid: it just raises the version.
    auto stepped = stage.step ? stage.step(driver) : std::expected<void, DbError>{};
    if (stepped) stepped = write_version(driver, stage.to);
    if (!stepped) {
        (void)run(driver, "ROLLBACK");  // the stage's own error is the one to report
        return stepped;
    }
    return run(driver, "COMMIT");
}
}  // namespace

// Needs the _qev_schema table, which open_with_driver ensures beforehand; without it the query
// fails. No _db row, or a value that is not an integer, reads as version 0, so a new database
// starts there.
std::expected<uint32_t, DbError> database_version(StorageDriver& driver) {
    uint32_t version = 0;
    auto r = driver.query("SELECT version FROM _qev_schema WHERE table_name = '_db'", {},
                          [&](const Row& row) {
                              auto value = row.get(0);
                              const int64_t* n = value ? value->if_int() : nullptr;
                              version = n != nullptr ? static_cast<uint32_t>(*n) : 0;
                          });
    if (!r) return std::unexpected(std::move(r.error()));
    return version;
}

// With stages 0→1, 1→2 and 2→3 and a database at 1, the first is skipped and the other two run.
// With 2→3 alone the same database gives an error, because the step from 1 to 2 is absent.
std::expected<void, DbError> run_migrations(StorageDriver& driver,
                                            std::vector<MigrationStage> stages) {
    uint32_t target = 0;
    // The target is the highest version that a stage reaches, and stays 0 without stages.
    for (const auto& stage : stages) target = std::max(target, stage.to);
    auto read = database_version(driver);
    if (!read) return std::unexpected(std::move(read.error()));
    uint32_t current = *read;
    // A build without stages does not compare: it cannot rot a schema it
    // never migrates.
    if (target != 0 && current > target) {
        return schema_error(fmt::format(
            "database is at version {}, newer than this build's {} — refusing to open (an old app "
            "writing a new schema is how data rots)",
            current, target));
    }
    // In order of their start, the stages can be followed as a chain in a single pass, however the
    // caller listed them.
    std::stable_sort(
        stages.begin(), stages.end(),
        [](const MigrationStage& a, const MigrationStage& b) { return a.from < b.from; });
    for (auto& stage : stages) {
        if (stage.from == current) {
            if (auto r = run_stage(driver, stage); !r) return r;
            // Moves on only after the stage has committed. If a later one fails, the database
            // keeps the version reached so far and the next open goes on from there.
            current = stage.to;
        } else if (stage.to > current) {
            return schema_error(
                fmt::format("migration stage {}→{} does not start at the database's version {}",
                            stage.from, stage.to, current));
        }
        // Otherwise the stage is already applied and is dropped unrun.
    }
    // Without stages the stored version is left untouched, so a later build that has them still
    // finds it.
    if (target != 0) return write_version(driver, target);
    return {};
}

}  // namespace qev_persistence
