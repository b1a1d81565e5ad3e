// The preferences file's format, its whole-file reads and writes and the lock
// between processes. The public operations in prefs.cpp wrap these under the
// process-wide mutex.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qev_part_prefs::detail {

// Sorted by key, byte by byte (char_traits<char> compares as unsigned char).
using PrefsMap = std::map<std::string, std::string, std::less<>>;

// Backslash, "=", LF and CR become "\\", "\e", "\n" and "\r".
std::string prefs_escape(std::string_view text);
// The inverse; a backslash before any other character is dropped, as is a
// backslash at the very end.
std::string prefs_unescape(std::string_view text);

// Lines split at LF (a CR right before the LF belongs to the line end); each
// line with an "=" is a key and a value split at the first "="; a later
// duplicate key wins.
PrefsMap parse_prefs(std::string_view text);
// One "key=value" line per entry, in key order, each ended by LF.
std::string format_prefs(const PrefsMap& map);

// The file's entries: an empty map when there is no path or no file, nothing
// when the file exists but cannot be read, is not a regular file, is larger
// than 1 MiB or is not valid UTF-8.
std::optional<PrefsMap> prefs_load(const std::optional<std::filesystem::path>& path);

// Writes `map` over the file at `path` (missing directories are created with
// mode 0700; a symbolic link is written through). False, with the old file
// unchanged, on any failure, and when the text would be larger than
// `prefs_load` reads (1 MiB). Must run under the `PrefsLock`.
bool prefs_save(const std::optional<std::filesystem::path>& path, const PrefsMap& map);

// The advisory lock (flock on "qev-part-prefs.lock" beside the file) that
// makes one load-modify-save whole against other processes; released when
// it goes.
class PrefsLock {
  public:
    // Blocks until the lock is held; nothing when the lock file cannot be
    // created or locked.
    static std::optional<PrefsLock> take(const std::filesystem::path& path);

    PrefsLock(PrefsLock&& other) noexcept;
    PrefsLock& operator=(PrefsLock&&) = delete;
    ~PrefsLock();

  private:
    explicit PrefsLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace qev_part_prefs::detail
