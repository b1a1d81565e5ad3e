// Menu items: conversion into menu entries with the standard commands filled
// in, and the application's menu bar.
#include "qev_core/menu/actions.hpp"
#include "qev_core/menu/menu_roles.hpp"
#include "qev_core/windows/window_actions.hpp"
#include "qev_l10n/state.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/observer.hpp"

namespace qev_pieces {
namespace {

namespace menu = qev_core::menu;

// The core's action for a role, or 0 when the role has none.
uint64_t role_action(MenuRole role) {
    // Undo and Redo use a different lookup from the four edit commands above them. The two window
    // calls can themselves return kNoAction, which menu_item_to_entry tests for in the NewWindow
    // case.
    switch (role) {
        case MenuRole::Cut:
            return menu::standard_action_id(qev_core::EditCommandKind::Cut);
        case MenuRole::Copy:
            return menu::standard_action_id(qev_core::EditCommandKind::Copy);
        case MenuRole::Paste:
            return menu::standard_action_id(qev_core::EditCommandKind::Paste);
        case MenuRole::SelectAll:
            return menu::standard_action_id(qev_core::EditCommandKind::SelectAll);
        case MenuRole::Undo:
            return menu::standard_toggle_action_id(qev_core::HistoryCommand::Undo);
        case MenuRole::Redo:
            return menu::standard_toggle_action_id(qev_core::HistoryCommand::Redo);
        case MenuRole::Preferences:
            return qev_core::windows::preferences_action();
        case MenuRole::NewWindow:
            return qev_core::windows::new_window_action();
        default:
            return menu::kNoAction;
    }
}

}  // namespace

// The order of the tests decides the result: a separator ignores the item's other fields, and a
// submenu keeps its title, kind and children but drops shortcut, icon, action and enabled state.
// Children go through this same function, so nesting may be of any depth and standard roles are
// filled in at each level.
menu::MenuEntry menu_item_to_entry(const MenuItem& item) {
    if (item.is_separator) return menu::Separator{};
    if (item.submenu) {
        menu::Submenu submenu{.title = item.label, .kind = item.menu_kind};
        for (const MenuItem& child : *item.submenu)
            submenu.children.push_back(menu_item_to_entry(child));
        return submenu;
    }
    menu::Item entry{.label = item.label,
                     .element_id = item.id,
                     .accelerator = item.shortcut,
                     .icon = item.icon,
                     .enabled = item.enabled,
                     .check = item.check,
                     .role = item.role};
    // An action of the item's own wins over its role, and such an item keeps exactly the shortcut
    // it was given. The role's default accelerator is for items that rely on the role's action,
    // and even there a given shortcut stays.
    if (item.action) {
        entry.action = menu::register_action(item.action);
    } else {
        entry.action = role_action(item.role);
        if (!entry.accelerator) entry.accelerator = menu::default_accelerator(item.role);
        // Without an action a new-window entry would do nothing when chosen, so it is shown
        // disabled even if the item asked to be enabled.
        if (item.role == MenuRole::NewWindow && entry.action == menu::kNoAction)
            entry.enabled = false;
    }
    if (entry.label.empty() && item.role != MenuRole::None) {
        const std::string_view key = menu::role_key(item.role);
        // The lookup is untracked so that a conversion running inside an effect does not gain a
        // dependency here.
        if (!key.empty()) entry.label = qev_reactive::untracked([&] { return qev_l10n::tr(key); });
    }
    return entry;
}

void set_menu_bar(const std::vector<MenuItem>& menus) {
    std::vector<menu::MenuEntry> entries;
    entries.reserve(menus.size());
    for (const MenuItem& item : menus) entries.push_back(menu_item_to_entry(item));
    menu::set_menus(std::move(entries));
}

}  // namespace qev_pieces
