// Menu entries as the shell hands them to a toolkit: the items, separators
// and submenus of a menu bar, a context menu or a row menu.
//
// An entry is a plain value; copying it copies its children. The toolkit
// shows items with an action id through its own action group and carries
// out role items without one with its standard commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_spec/builtin_icon.hpp"

namespace qev_core::menu {

// The standard command an item stands for; `None` is stored as 255.
enum class MenuRole : uint8_t {
    Cut = 0,
    Copy = 1,
    Paste = 2,
    SelectAll = 3,
    Undo = 4,
    Redo = 5,
    Delete = 6,
    About = 7,
    Quit = 8,
    Preferences = 9,
    Minimize = 10,
    Close = 11,
    FullScreen = 12,
    NewWindow = 13,
    None = 255,
};

// A keyboard shortcut: a single character such as "x", or a key name.
struct Accelerator {
    std::string key;
    bool primary = false;
    bool shift = false;
    bool alt = false;
    bool control = false;
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// A built-in framework icon, by its code.
struct IconCode {
    constexpr IconCode() = default;
    constexpr IconCode(qev_spec::BuiltinIcon icon) : code(std::to_underlying(icon)) {}
    constexpr explicit IconCode(uint8_t code) : code(code) {}

    uint8_t code = 0;
    friend bool operator==(const IconCode&, const IconCode&) = default;
};

// No icon, a built-in icon, or the name of an image asset.
using MenuIcon = std::variant<std::monostate, IconCode, std::string>;

enum class CheckState : uint8_t {
    Off = 0,
    On = 1,
    NotCheckable = 2,
};

// The standard menu slots. Slot 3 has no title and no default content; it is
// filled only by a submenu the application declares with that kind.
enum class MenuKind : uint8_t {
    File = 0,
    Edit = 1,
    View = 2,
    Unnamed = 3,
    Window = 4,
    Help = 5,
};

// The action id that means "no action of the core".
inline constexpr uint64_t kNoAction = 0;

struct Item {
    std::string label;  // may be empty for an item with a role
    std::optional<std::string> element_id;
    std::optional<Accelerator> accelerator;
    MenuIcon icon;
    uint64_t action = kNoAction;
    bool enabled = true;
    CheckState check = CheckState::NotCheckable;
    MenuRole role = MenuRole::None;
    friend bool operator==(const Item&, const Item&) = default;
};

struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
};

struct MenuEntry;

struct Submenu {
    std::string title;
    std::vector<MenuEntry> children;
    // The standard slot the application declares this submenu to be; none for
    // an ordinary submenu.
    std::optional<MenuKind> kind;
    friend bool operator==(const Submenu&, const Submenu&);
};

struct MenuEntry {
    std::variant<Item, Separator, Submenu> value;

    MenuEntry(Item item) : value(std::move(item)) {}
    MenuEntry(Separator separator) : value(separator) {}
    MenuEntry(Submenu submenu) : value(std::move(submenu)) {}
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

inline bool operator==(const Submenu& a, const Submenu& b) {
    return a.title == b.title && a.kind == b.kind && a.children == b.children;
}

// A node's menu for a secondary press: asked with the press point (x, y) in
// the pressed widget's coordinates each time, it answers the entries to show;
// an empty list shows no menu. Toolkits receive it type-erased and accept
// only this type.
using MenuProvider = qev::SharedFn<std::vector<MenuEntry>(double x, double y)>;

}  // namespace qev_core::menu
