// The one file writer: readers see either the old or the new content, never
// a half-written one. The bytes go to a fresh temporary beside the target
// (O_CREAT|O_EXCL|O_CLOEXEC with the caller's mode; the process umask is
// never touched), are written fully and synced, the temporary is renamed
// over the target and the directory is synced so that the rename lasts.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qev {

struct FileError {
    std::string message;  // display text naming the path and the cause
    int code = 0;         // the errno value of the cause
};

// The operating system's text for an errno value; safe on any thread.
std::string error_text(int err);

// Creates `dir` and its missing parents with mode 0700. Existing directories
// keep their mode, and one that another caller creates at the same moment is
// no error. A parent that is not a directory fails with ENOTDIR.
std::expected<void, FileError> create_private_directories(const std::filesystem::path& dir);

// How the temporary is named: the target's stem, then (for `Unique`) a dot
// and a part no other writer uses, then the suffix. `Fixed` is for callers
// that already keep other writers of the target out (a lock held): a
// leftover of a killed write is replaced, so at most one temporary remains.
enum class TemporaryName : uint8_t { Unique, Fixed };

struct AtomicWrite {
    std::string_view temp_suffix = ".tmp";
    mode_t mode = 0600;  // the new file's permission bits (the kernel applies the umask)
    TemporaryName naming = TemporaryName::Unique;
};

// Writes `bytes` to `target` atomically. When `target` is a symbolic link, the
// file it leads to is replaced and the link stays. Missing parent directories
// are created with mode 0700. The temporary never remains after a failure,
// and the old file is then unchanged.
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                     std::string_view bytes,
                                                     const AtomicWrite& how = {});

// The log of a write that is made again and again (a saved list, a cache): the
// first failure of a run goes to the log target at warning level as
// "<what>: <cause>", its repeats do not, and a write that succeeds ends the
// run. What the caller does with the failure is unchanged. Any thread.
class WriteFailureLog {
  public:
    explicit WriteFailureLog(std::string_view target) noexcept : target_(target) {}
    // Notes one write's result.
    void note(const std::expected<void, FileError>& result, std::string_view what) noexcept;

  private:
    std::string_view target_;
    std::atomic<bool> failing_{false};
};

}  // namespace qev
