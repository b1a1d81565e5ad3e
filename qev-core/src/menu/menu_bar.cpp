// Composition of the menu bar and the standard commands' keys.
#include "qev_core/menu/menu_bar.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>

#include "qev_core/menu/menu_roles.hpp"
#include "qev_l10n/state.hpp"

namespace qev_core::menu {
namespace {

// Arranges menus into the standard bar order and supplies the titles, keys and default contents of
// the standard ones. compose_menu_bar parts the submenus that declare a kind from the rest, then
// asks standard_menu for each place: a declared menu wins, then one whose normalized title equals
// the localized standard title, then a default. A menu that is taken leaves its list, so the
// leftovers can be appended without repeating it. The role table built from this type gives a role
// its text key and optional shortcut.
struct RoleInfo {
    std::string_view key;
    std::optional<Accelerator> accelerator;
};

Accelerator primary(std::string key, bool shift = false) {
    return Accelerator{.key = std::move(key), .primary = true, .shift = shift};
}

// The role's numeric value is the row index, so the rows must stay in the order of MenuRole. A
// value past the last row gives null, which the callers turn into an empty key or no accelerator.
const RoleInfo* role_info(MenuRole role) {
    static const std::array<RoleInfo, 14> table{{
        {"qev-cut", primary("x")},
        {"qev-copy", primary("c")},
        {"qev-paste", primary("v")},
        {"qev-select-all", primary("a")},
        {"qev-undo", primary("z")},
        {"qev-redo", primary("z", true)},
        {"qev-delete", std::nullopt},
        {"qev-about", std::nullopt},
        {"qev-quit", std::nullopt},
        {"qev-preferences", primary(",")},
        {"qev-minimize", std::nullopt},
        {"qev-close", std::nullopt},
        {"qev-fullscreen", std::nullopt},
        {"qev-new-window", primary("n")},
    }};
    const auto index = static_cast<std::size_t>(role);
    return index < table.size() ? &table[index] : nullptr;
}

// Unnamed has no key, so standard_menu cannot find such a menu by its title.
std::optional<std::string_view> title_key(MenuKind kind) {
    switch (kind) {
        case MenuKind::File:
            return "qev-file";
        case MenuKind::Edit:
            return "qev-edit";
        case MenuKind::View:
            return "qev-view";
        case MenuKind::Window:
            return "qev-window";
        case MenuKind::Help:
            return "qev-help";
        case MenuKind::Unnamed:
            break;
    }
    return std::nullopt;
}

MenuEntry role_item(MenuRole role) {
    return Item{.role = role};
}

// The order is the order in the bar, left to right.
std::vector<MenuKind> trailing_kinds(MenuStyle style) {
    switch (style) {
        case MenuStyle::WindowAndHelp:
            return {MenuKind::Window, MenuKind::Help};
        case MenuStyle::UnnamedAndHelp:
            return {MenuKind::Unnamed, MenuKind::Help};
        case MenuStyle::Help:
        case MenuStyle::HelpOnly:
            break;
    }
    return {MenuKind::Help};
}

bool is_white_space(UChar32 c) {
    return u_isUWhiteSpace(c) != 0;
}

}  // namespace

std::string_view role_key(MenuRole role) {
    const RoleInfo* info = role_info(role);
    return info != nullptr ? info->key : std::string_view();
}

std::optional<Accelerator> default_accelerator(MenuRole role) {
    const RoleInfo* info = role_info(role);
    return info != nullptr ? info->accelerator : std::nullopt;
}

// Makes titles comparable: " &File " becomes "file". The ampersands go first, so that white space
// behind a leading one is trimmed too, as in "& File".
std::string normalize_title(std::string_view title) {
    std::string without;
    without.reserve(title.size());
    for (const char c : title)
        if (c != '&') without.push_back(c);
    // Trim by code points at both ends.
    const auto* bytes = reinterpret_cast<const uint8_t*>(without.data());
    const auto length = static_cast<int32_t>(without.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        // Moves `next` past one code point. An ill-formed sequence yields a negative value, which
        // is not white space, so trimming stops there.
        U8_NEXT(bytes, next, length, c);
        if (!is_white_space(c)) break;
        begin = next;
    }
    int32_t end = length;
    // For a title of white space alone `begin` already equals `length`, so this loop does not run
    // and the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (!is_white_space(c)) break;
        end = previous;
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(without.data() + begin, end - begin));
    // The root locale keeps the result independent of the user's language; Turkish rules, for one,
    // would turn "I" into a dotless letter.
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<MenuEntry> default_menu(MenuStyle style, MenuKind kind) {
    std::vector<MenuEntry> children;
    switch (kind) {
        case MenuKind::Edit:
            children = {role_item(MenuRole::Undo),
                        role_item(MenuRole::Redo),
                        Separator{},
                        role_item(MenuRole::Cut),
                        role_item(MenuRole::Copy),
                        role_item(MenuRole::Paste),
                        role_item(MenuRole::Delete),
                        role_item(MenuRole::SelectAll)};
            break;
        case MenuKind::View:
            children = {role_item(MenuRole::FullScreen)};
            break;
        case MenuKind::Help:
            // With WindowAndHelp the Help menu is still made, but with no children.
            if (style != MenuStyle::WindowAndHelp) children = {role_item(MenuRole::About)};
            break;
        case MenuKind::File:
        case MenuKind::Unnamed:
        case MenuKind::Window:
            // These kinds have no default, so the bar shows them only when the caller's menus
            // supply them.
            return std::nullopt;
    }
    // Only Edit, View and Help get this far, and each has a title key, so the dereference holds.
    return Submenu{.title = qev_l10n::tr(*title_key(kind)), .children = std::move(children)};
}

std::optional<MenuEntry> standard_menu(MenuKind kind, DeclaredMenus& declared,
                                       std::vector<MenuEntry>& rest, MenuStyle style) {
    for (auto it = declared.begin(); it != declared.end(); ++it) {
        if (it->first != kind) continue;
        // The entry is moved out before the erase, which invalidates `it`; returning at once keeps
        // the loop from using it again.
        MenuEntry taken = std::move(it->second);
        declared.erase(it);
        return taken;
    }
    if (const std::optional<std::string_view> key = title_key(kind)) {
        // The match is against the title in the current language. Plain items in `rest` are passed
        // over.
        const std::string wanted = normalize_title(qev_l10n::tr(*key));
        for (auto it = rest.begin(); it != rest.end(); ++it) {
            const auto* submenu = std::get_if<Submenu>(&it->value);
            if (submenu == nullptr || normalize_title(submenu->title) != wanted) continue;
            MenuEntry taken = std::move(*it);
            rest.erase(it);
            return taken;
        }
    }
    return default_menu(style, kind);
}

std::vector<MenuEntry> compose_menu_bar(MenuStyle style, std::vector<MenuEntry> menus) {
    DeclaredMenus declared;
    std::vector<MenuEntry> rest;
    for (MenuEntry& entry : menus) {
        const auto* submenu = std::get_if<Submenu>(&entry.value);
        if (submenu != nullptr && submenu->kind) {
            // The kind is copied first because `submenu` points into the entry that the next line
            // moves from.
            const MenuKind kind = *submenu->kind;
            declared.emplace_back(kind, std::move(entry));
        } else {
            rest.push_back(std::move(entry));
        }
    }
    std::vector<MenuEntry> leading;
    // Each call may take a menu out of `declared` or `rest`, so both groups must be built before
    // the leftovers are appended.
    for (const MenuKind kind : {MenuKind::File, MenuKind::Edit, MenuKind::View})
        if (auto menu = standard_menu(kind, declared, rest, style))
            leading.push_back(std::move(*menu));
    std::vector<MenuEntry> trailing;
    for (const MenuKind kind : trailing_kinds(style))
        if (auto menu = standard_menu(kind, declared, rest, style))
            trailing.push_back(std::move(*menu));

    std::vector<MenuEntry> bar = std::move(leading);
    for (MenuEntry& entry : rest) bar.push_back(std::move(entry));
    for (MenuEntry& entry : trailing) bar.push_back(std::move(entry));
    // What is left here is a second menu of a kind, or a kind without a place in this style. With
    // style Help, a declared File, an undeclared Tools and a declared Window give File, Edit,
    // View, Tools, Help, Window.
    for (auto& [kind, entry] : declared) bar.push_back(std::move(entry));
    return bar;
}

}  // namespace qev_core::menu
