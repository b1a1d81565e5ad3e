// The per-application data directory and the configuration of a database
// file in it.
#include "qev_persistence/app_data.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qev/utf8.hpp"

namespace qev_persistence {

namespace fs = std::filesystem;

namespace {
const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Creates `dir` and every missing parent with mode 0700 (the directories hold
// the listener's own data). An existing directory is fine; 0 or an errno.
int create_directories_0700(const fs::path& dir) {
    std::vector<fs::path> missing;
    for (fs::path cur = dir; !cur.empty();) {
        struct stat st {};
        if (::stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            break;
        }
        if (errno != ENOENT) return errno;
        missing.push_back(cur);
        fs::path parent = cur.parent_path();
        if (parent == cur) break;
        cur = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) continue;
        const int err = errno;
        struct stat st {};
        // Someone else created it meanwhile: no error when it is a directory.
        if (err == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return err;
    }
    return 0;
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos;
}
}  // namespace

std::expected<fs::path, DbError> app_data_dir() {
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
    if (!is_plain_file_name(name)) {
        return std::unexpected(
            DbError{fmt::format("app_data takes a file name, not a path: {}", name),
                    DbErrorKind::Unsupported});
    }
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    if (const int err = create_directories_0700(*dir); err != 0) {
        return std::unexpected(
            DbError{fmt::format("creating {}: {}", qev::utf8::decode_lossy(dir->native()),
                                std::strerror(err)),
                    DbErrorKind::Driver});
    }
    StoreConfig config;
    config.path = (*dir / fs::path(std::string(name))).native();
    config.key = std::nullopt;
    config.busy_timeout_ms = 5000;
    config.journal_mode = kJournalModeWal;
    config.foreign_keys = true;
    return config;
}

}  // namespace qev_persistence
