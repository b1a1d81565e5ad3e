// Where an application keeps its database files: the per-application data
// directory, and the store configuration for a file in it.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "qev_persistence/store_config.hpp"
#include "qev_persistence/value.hpp"

namespace qev_persistence {

// The data directory, worked out from the environment at every call and not
// created: "qev-db" in QEV_DATA_DIR, else in $XDG_DATA_HOME/qev, else in
// $HOME/.local/share/qev (each variable counts only when set and not empty).
// None set: `Unsupported` "no per-app data directory on this target".
std::expected<std::filesystem::path, DbError> app_data_dir();

// The configuration for the database file `name` in the data directory,
// which is created (mode 0700) when missing: no key, busy timeout 5000 ms,
// WAL, foreign keys on, no hooks. A name that is empty or holds "/", "\" or
// two dots in a row is refused with `Unsupported`; a failed directory
// creation is a `Driver` error "creating {dir}: {reason}".
std::expected<StoreConfig, DbError> app_data(std::string_view name);

}  // namespace qev_persistence
