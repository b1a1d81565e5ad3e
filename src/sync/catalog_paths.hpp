// The catalog's files: the directory of the installed copy and the names of
// what an install writes beside it, and the few file operations the sync
// makes on them. Status texts name a path as text (lossy UTF-8), with the
// system's reason after it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qevapp {

// The file the artifact is fetched as: the last segment of its path, or
// "stations.sqlite" when that is empty or not a plain file name (".", "..",
// a backslash, NUL or another control character).
std::string artifact_file_name(std::string_view path);

struct CatalogPaths {
    std::filesystem::path dir;       // "lirra-catalog" in the data directory
    std::filesystem::path database;  // dir/"stations.sqlite"
    std::filesystem::path manifest;  // dir/"manifest.json"
    std::filesystem::path partial;   // dir/"stations.sqlite.part"
    // The installed copy while a new one replaces it; present at start only
    // when a replacement was cut short, and then put back.
    std::filesystem::path previous;  // dir/"stations.sqlite.old"
    // The counts of an installed copy that stores none, naming its digest.
    std::filesystem::path counts;  // dir/"counts.json"
    // The new copy's manifest while it replaces the installed one; present at
    // start without `previous` only when an install was cut short after its
    // commit, and then put in place of `manifest`.
    std::filesystem::path new_manifest;  // dir/"manifest.json.new"
};

// The paths, with the directory created (mode 0700) when missing.
std::expected<CatalogPaths, std::string> catalog_paths();

// The path as text, bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// "{path}: {system error text}".
std::string system_failure(const std::filesystem::path& path, int err);

// The whole file, or the path and the system's reason; a file of more than
// `max_bytes` fails with EFBIG.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        uint64_t max_bytes = UINT64_MAX);

// Removes the files SQLite keeps beside a database, so that none of the old
// copy's is taken for the new one's.
void remove_side_files(const std::filesystem::path& database);

// Removes the file when it is there; a failure is not reported.
void remove_quietly(const std::filesystem::path& path);

}  // namespace qevapp
