/*
 * Compares two menu item lists in order and field by field, descending into submenus, so that
 * lists of different length or with any differing compared field count as different.
 */
#include "qev_pieces/nav_sections.hpp"

namespace qev_pieces::detail {

bool same_menu_items(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const MenuItem& x = a[i];
        const MenuItem& y = b[i];
        if (x.label != y.label || x.id != y.id || x.shortcut != y.shortcut || x.icon != y.icon ||
            !x.action.same_as(y.action) || x.enabled != y.enabled ||
            x.is_separator != y.is_separator || x.check != y.check || x.role != y.role ||
            x.menu_kind != y.menu_kind || x.submenu.has_value() != y.submenu.has_value())
            return false;
        // Both submenus exist here, since the test above returned when just one did.
        if (x.submenu && !same_menu_items(*x.submenu, *y.submenu)) return false;
    }
    return true;
}

}  // namespace qev_pieces::detail
