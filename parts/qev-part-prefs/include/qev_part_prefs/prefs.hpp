// The preferences file: small user settings kept between runs as key and
// value lines in "qev-part-prefs.store" under the configuration directory.
//
// Invariants:
// 1. The file is the only state. Every operation reads it whole again, under
//    one process-wide mutex, so no two operations of this process interleave
//    their read, change and write.
// 2. A write replaces the file whole (unique temporary beside it, synced,
//    renamed over it); on any failure the previous file is unchanged and no
//    temporary remains.
// 3. A file that exists but cannot be read (or is not UTF-8) is never
//    overwritten: writes then fail, so one bad read cannot wipe every
//    preference.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qev_part_prefs {

// $XDG_CONFIG_HOME/qev/qev-part-prefs.store when XDG_CONFIG_HOME is set and
// not empty, else $HOME/.config/qev/qev-part-prefs.store when HOME is set and
// not empty, else nothing. Read from the environment at every call.
std::optional<std::filesystem::path> prefs_path();

// The value stored under `key`; nothing when absent or when there is no
// readable preferences file.
std::optional<std::string> prefs_get(std::string_view key);

// Stores `value` under `key`. True when the new file was written and put in
// place, or when the file already held `value` under `key` (then nothing is
// written).
bool prefs_set(std::string_view key, std::string_view value);

// Removes `key`. True when it was present and the new file was put in place;
// false when it was absent (nothing is written) or the write failed.
bool prefs_remove(std::string_view key);

}  // namespace qev_part_prefs
