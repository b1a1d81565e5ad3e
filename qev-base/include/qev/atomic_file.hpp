// Writes a file so that readers see either the old or the new content, never
// a half-written one: a unique temporary beside the target, fsync, rename.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qev {

struct FileError {
    std::string message;  // display text naming the path and the cause
};

// Creates `dir` and its missing parents with mode 0700. Existing directories
// keep their mode.
std::expected<void, FileError> create_private_directories(const std::filesystem::path& dir);

// Writes `bytes` to `target` atomically. The temporary's name is the target's
// name, `temp_suffix` and a unique part; it never remains after a failure.
// Missing parent directories are created with mode 0700.
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                     std::string_view bytes,
                                                     std::string_view temp_suffix = ".tmp");

}  // namespace qev
