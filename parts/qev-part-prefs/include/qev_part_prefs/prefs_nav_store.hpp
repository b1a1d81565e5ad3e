// The navigation-state store kept in the preferences file: each navigation's
// state is the preference "qev.nav." followed by the navigation's key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qev_core/nav/nav_store.hpp"

namespace qev_part_prefs {

// Stateless; every call goes to the preferences file.
class PrefsNavStore final : public qev_core::nav::NavStore {
  public:
    std::optional<std::string> get(std::string_view key) override;
    // A failed write is dropped: the navigation goes on, the state is not kept.
    void set(std::string_view key, std::string_view value) override;
};

// The preference key under which a navigation's state is kept.
std::string nav_preference_key(std::string_view navigation_key);

// Installs a new PrefsNavStore as the calling thread's navigation-state
// store, replacing any store installed before.
void install_prefs_nav_store();

}  // namespace qev_part_prefs
