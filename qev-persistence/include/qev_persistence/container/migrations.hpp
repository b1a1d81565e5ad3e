// Whole-database migration stages, run once per open before the tables are
// reconciled. The version lives in the '_db' row of `_qev_schema`.
//
// Invariants:
// 1. A database migrated further than this build knows is refused, never
//    opened: an old build writing a new schema is how data rots.
// 2. Each stage runs in its own transaction, and the version it reaches is
//    written inside that transaction, so a committed stage is never run again.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "qev_persistence/storage_driver.hpp"

namespace qev_persistence {

struct MigrationStage {
    // Runs once with the database's driver; must not reach the container.
    std::move_only_function<std::expected<void, DbError>(StorageDriver&)> step;
    uint32_t from = 0;
    uint32_t to = 0;
};

// The database's migration version: 0 without a '_db' row or with a value
// that is not an integer; an integer's low 32 bits otherwise.
std::expected<uint32_t, DbError> database_version(StorageDriver& driver);

// Runs the stages (consumed; each is run once or dropped unrun) that lead
// from the database's version to the largest `to`.
std::expected<void, DbError> run_migrations(StorageDriver& driver,
                                            std::vector<MigrationStage> stages);

}  // namespace qev_persistence
