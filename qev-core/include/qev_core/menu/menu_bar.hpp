// The menu bar a toolkit shows: the application's menus arranged with the
// standard File, Edit, View, Window and Help menus.
//
// The bar begins with File, Edit and View, then the application's own menus
// in their order, then the standard menus the toolkit's style puts last, then
// the application's submenus declared with a kind the style does not place.
// A standard slot takes, in this order: the first submenu the application
// declared with that kind, else the first top-level submenu whose title
// matches the slot's translated title, else the slot's default content.
// Titles are translated in the current locale, read tracked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qev_core/menu/menu_entry.hpp"

namespace qev_core::menu {

// The standard menus a toolkit places after the application's menus:
// 0 Window and Help (Help without About), 1 Help, 2 slot 3 and Help, 3 Help.
enum class MenuStyle : uint8_t {
    WindowAndHelp = 0,
    Help = 1,
    UnnamedAndHelp = 2,
    HelpOnly = 3,
};

// The style of the menu bar the core installs: the GTK backend's.
inline constexpr MenuStyle kInstalledMenuStyle = MenuStyle::Help;

using DeclaredMenus = std::vector<std::pair<MenuKind, MenuEntry>>;

// The complete bar for a style; consumes the application's menus.
std::vector<MenuEntry> compose_menu_bar(MenuStyle style, std::vector<MenuEntry> menus);

// The menu for one slot, taken out of `declared` or `rest` when it comes from
// there (only top-level submenus of `rest` are matched by title; slot 3
// never is), else the slot's default.
std::optional<MenuEntry> standard_menu(MenuKind kind, DeclaredMenus& declared,
                                       std::vector<MenuEntry>& rest, MenuStyle style);

// The default content of a slot: none for File, slot 3 and Window.
std::optional<MenuEntry> default_menu(MenuStyle style, MenuKind kind);

// The form in which titles are compared: every "&" removed, Unicode white
// space trimmed at both ends, fully lower-cased.
std::string normalize_title(std::string_view title);

}  // namespace qev_core::menu
