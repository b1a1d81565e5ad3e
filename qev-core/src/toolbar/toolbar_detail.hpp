// Helpers the toolbar's registration and reconciliation share.
#pragma once

#include <cstdint>
#include <vector>

#include "qev_core/toolbar/toolbar.hpp"

namespace qev_core::toolbar::detail {

// The action ids an item carries: its own and, for a menu, its entries'.
void append_action_ids(const NativeToolbarItem& item, std::vector<uint64_t>& ids);
std::vector<uint64_t> action_ids(const std::vector<NativeToolbarItem>& items);

// Drops the handlers of ids that vanished from the toolbars: an id that no
// registered entry carries leaves the toolbar action table, and the menu
// action table too unless the menus refer to it or it is a standard command.
void drop_vanished(const std::vector<uint64_t>& ids);

}  // namespace qev_core::toolbar::detail
