// The description of a database for `SqliteDriver::open`: where it lives and
// the connection-wide settings the persistence layer relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qev/shared_fn.hpp"

struct sqlite3;

namespace qev_persistence {

// `StoreConfig::journal_mode` value asking for the write-ahead log; any other
// value leaves SQLite's default journal.
inline constexpr uint8_t kJournalModeWal = 1;

struct StoreConfig {
    // The database file; absent opens an in-memory database.
    std::optional<std::string> path;
    // An encryption key. This build has no encryption: any key fails the open.
    std::optional<std::string> key;
    // How long a statement waits on a locked database before failing.
    uint32_t busy_timeout_ms = 5000;
    uint8_t journal_mode = kJournalModeWal;
    bool foreign_keys = true;
    // Runs last in `open`, on the open connection.
    qev::SharedFn<void(sqlite3*)> on_open;
    // Receives each statement's SQL text (bound parameters expanded) as it runs.
    qev::SharedFn<void(std::string_view)> trace;
};

}  // namespace qev_persistence
