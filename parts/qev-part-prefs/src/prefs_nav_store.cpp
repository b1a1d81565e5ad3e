// Navigation state kept as preferences under "qev.nav.".
#include "qev_part_prefs/prefs_nav_store.hpp"

#include <memory>

#include "qev_part_prefs/prefs.hpp"

namespace qev_part_prefs {

// Both store methods build their key here and pass it to prefs_get or prefs_set, so states are
// found only while the two share one prefix; changing it orphans states already saved.
std::string nav_preference_key(std::string_view navigation_key) {
    std::string key = "qev.nav.";
    key += navigation_key;
    return key;
}

std::optional<std::string> PrefsNavStore::get(std::string_view key) {
    return prefs_get(nav_preference_key(key));
}

void PrefsNavStore::set(std::string_view key, std::string_view value) {
    (void)prefs_set(nav_preference_key(key), value);
}

void install_prefs_nav_store() {
    qev_core::nav::set_nav_store(std::make_shared<PrefsNavStore>());
}

}  // namespace qev_part_prefs
