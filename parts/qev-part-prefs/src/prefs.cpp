// The three public preference operations: each takes the process-wide mutex,
// reads the file, and (for writes) saves the changed map.
#include "qev_part_prefs/prefs.hpp"

#include <cstdlib>
#include <mutex>

#include "prefs_file.hpp"
#include "qev/utf8.hpp"

namespace qev_part_prefs {

namespace {
// A lock guard releases the mutex when its holder throws, so a failed
// operation never blocks later ones.
std::mutex& prefs_mutex() {
    static std::mutex& m = *new std::mutex;
    return m;
}

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}
}  // namespace

std::optional<std::filesystem::path> prefs_path() {
    if (const char* config = non_empty_env("XDG_CONFIG_HOME")) {
        return std::filesystem::path(config) / "qev" / "qev-part-prefs.store";
    }
    // An empty HOME would give a path relative to the working directory.
    if (const char* home = non_empty_env("HOME")) {
        return std::filesystem::path(home) / ".config" / "qev" / "qev-part-prefs.store";
    }
    return std::nullopt;
}

std::optional<std::string> prefs_get(std::string_view key) {
    std::lock_guard lock(prefs_mutex());
    auto map = detail::prefs_load(prefs_path());
    if (!map) return std::nullopt;
    auto it = map->find(key);
    if (it == map->end()) return std::nullopt;
    return std::move(it->second);
}

bool prefs_set(std::string_view key, std::string_view value) {
    // A text that is not UTF-8 would make the whole file unreadable.
    if (!qev::utf8::is_valid(key) || !qev::utf8::is_valid(value)) return false;
    std::lock_guard lock(prefs_mutex());
    auto path = prefs_path();
    if (!path) return false;
    // A value already stored writes nothing: callers store what is current
    // at every start, and a synced rewrite costs far more than this read.
    if (auto peek = detail::prefs_load(path)) {
        if (auto it = peek->find(key); it != peek->end() && it->second == value) return true;
    }
    auto held = detail::PrefsLock::take(*path);
    if (!held) return false;
    auto map = detail::prefs_load(path);
    if (!map) return false;  // never rebuild an unreadable file from nothing
    map->insert_or_assign(std::string(key), std::string(value));
    return detail::prefs_save(path, *map);
}

bool prefs_remove(std::string_view key) {
    std::lock_guard lock(prefs_mutex());
    auto path = prefs_path();
    if (!path) return false;
    // An absent key writes nothing, and with no file creates nothing.
    if (auto peek = detail::prefs_load(path); !peek || !peek->contains(key)) return false;
    auto held = detail::PrefsLock::take(*path);
    if (!held) return false;
    auto map = detail::prefs_load(path);
    if (!map) return false;
    auto it = map->find(key);
    if (it == map->end()) return false;
    map->erase(it);
    return detail::prefs_save(path, *map);
}

}  // namespace qev_part_prefs
