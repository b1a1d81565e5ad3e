// The per-application data directory and the configuration of a database
// file in it.
#include "qev_persistence/app_data.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "qev/atomic_file.hpp"
#include "qev/utf8.hpp"

namespace qev_persistence {

namespace fs = std::filesystem;

namespace {
// An unset variable and one set to an empty string both come back as null, so the callers need a
// single test.
const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Refuses separators of both kinds and two dots anywhere, so the joined path stays inside the data
// directory; a name like a..b.db is refused too.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos;
}
}  // namespace

std::expected<fs::path, DbError> app_data_dir() {
    // The first variable that is set wins: with QEV_DATA_DIR=/d the result is /d/qev-db, whatever
    // XDG_DATA_HOME and HOME hold.
    if (const char* dir = non_empty_env("QEV_DATA_DIR")) return fs::path(dir) / "qev-db";
    if (const char* data = non_empty_env("XDG_DATA_HOME")) return fs::path(data) / "qev" / "qev-db";
    // An empty HOME would put the listener's data below the working directory.
    if (const char* home = non_empty_env("HOME")) {
        return fs::path(home) / ".local/share/qev" / "qev-db";
    }
    return std::unexpected(
        DbError{"no per-app data directory on this target", DbErrorKind::Unsupported});
}

std::expected<StoreConfig, DbError> app_data(std::string_view name) {
    // The name is checked before the directory is looked up or created, so a refused name leaves
    // nothing on disk.
    if (!is_plain_file_name(name)) {
        return std::unexpected(
            DbError{fmt::format("app_data takes a file name, not a path: {}", name),
                    DbErrorKind::Unsupported});
    }
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    // The directories hold the listener's own data: 0700.
    if (auto made = qev::create_private_directories(*dir); !made) {
        return std::unexpected(
            DbError{fmt::format("creating {}: {}", qev::utf8::decode_lossy(dir->native()),
                                qev::error_text(made.error().code)),
                    DbErrorKind::Driver});
    }
    StoreConfig config;
    config.path = (*dir / fs::path(std::string(name))).native();
    config.key = std::nullopt;
    // Another connection's lock is waited for up to 5000 ms before a statement fails as busy.
    config.busy_timeout_ms = 5000;
    config.journal_mode = kJournalModeWal;
    config.foreign_keys = true;
    return config;
}

}  // namespace qev_persistence
