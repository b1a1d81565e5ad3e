// What each standard command brings with it: the framework catalog key that
// names it (its label when an item leaves the label empty, and the name
// automation finds it by) and its default accelerator.
#pragma once

#include <optional>
#include <string_view>

#include "qev_core/menu/menu_entry.hpp"

namespace qev_core::menu {

// "qev-cut" … "qev-new-window"; empty for `MenuRole::None` and unknown bytes.
std::string_view role_key(MenuRole role);

// Primary + "x" for Cut and the like; none for roles without one.
std::optional<Accelerator> default_accelerator(MenuRole role);

}  // namespace qev_core::menu
