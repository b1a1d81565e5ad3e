// Toolbar items and menu items: the values pages describe the header bar and
// the menu bar with, and their conversion into the shell's toolbar entries
// and menu entries.
//
// A toolbar item list is registered for the innermost toolbar scope (the page
// being built) or, outside any scope, for the current window. Converting an
// item registers its action under a numeric id and binds a toggle, a
// segmented control and an enabled closure to the toolbar through effects of
// the owner current at conversion; the item's texts are read once, untracked.
// A list given as a closure is converted again whenever what the closure
// reads changes, and on every locale change. A registration leaves the
// toolbar when the owner it was made under is disposed.
//
// Menu items with a standard role and no action of their own get the role's
// standard command, its default accelerator, and, with an empty label, the
// role's translated name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/menu/menu_entry.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_pieces {

using qev_core::menu::Accelerator;
using qev_core::menu::MenuKind;
using qev_core::menu::MenuRole;
// No icon, a built-in icon code, or the name of an image asset.
using ItemIcon = qev_core::menu::MenuIcon;
using ItemAction = qev::SharedFn<void()>;

struct MenuItem {
    std::string label;
    std::optional<std::string> id;
    std::optional<Accelerator> shortcut;
    std::optional<std::vector<MenuItem>> submenu;  // a top-level menu has one
    ItemIcon icon;
    ItemAction action;  // empty: none
    bool enabled = true;
    bool is_separator = false;
    qev_core::menu::CheckState check = qev_core::menu::CheckState::NotCheckable;
    std::optional<MenuKind> menu_kind;  // none: an application menu
    MenuRole role = MenuRole::None;

    MenuItem() = default;
    explicit MenuItem(std::string text) : label(std::move(text)) {}

    // An item standing for a standard command.
    static MenuItem standard(MenuRole role);
    static MenuItem separator();
    // A menu of the bar, titled `title`, of the given items.
    static MenuItem menu(std::string title, std::vector<MenuItem> items,
                         std::optional<MenuKind> kind = std::nullopt);

    MenuItem accelerator(Accelerator keys) && {
        shortcut = std::move(keys);
        return std::move(*this);
    }
    // The key with the primary modifier.
    MenuItem accelerator(std::string key) && {
        shortcut = Accelerator{.key = std::move(key), .primary = true};
        return std::move(*this);
    }
    template <class F>
    MenuItem on_select(F&& handler) && {
        action = ItemAction(std::forward<F>(handler));
        return std::move(*this);
    }
    MenuItem with_id(std::string element_id) && {
        id = std::move(element_id);
        return std::move(*this);
    }
    MenuItem disabled() && {
        enabled = false;
        return std::move(*this);
    }
    MenuItem checked(bool on) && {
        check = on ? qev_core::menu::CheckState::On : qev_core::menu::CheckState::Off;
        return std::move(*this);
    }
};

// One member of a segmented control.
struct SegmentItem {
    TextSource label;
    ItemIcon icon;
};

namespace toolbar_kinds {
struct Button {};
struct Segmented {
    std::vector<SegmentItem> segments;
    qev_reactive::Signal<uint64_t> selected;
};
struct Toggle {
    qev_reactive::Signal<bool> active;
};
struct Menu {
    std::vector<MenuItem> items;
};
struct Text {};
struct Separator {};
}  // namespace toolbar_kinds

// Where an item goes in the bar. The start of the bar holds the `StartEdge`
// items and then the `Start` ones; its end holds the `End` items (the
// default), then the `AfterEnd` ones, then the `EndEdge` ones; each group
// keeps the order the items were registered in.
enum class ToolbarPlacement : uint8_t {
    End = 0,
    StartEdge = 1,  // a navigation's sidebar toggle
    Start = 2,      // e.g. a status caption
    AfterEnd = 3,
    EndEdge = 4,  // a navigation's search field
};

using ToolbarItemKind =
    std::variant<toolbar_kinds::Button, toolbar_kinds::Segmented, toolbar_kinds::Toggle,
                 toolbar_kinds::Menu, toolbar_kinds::Text, toolbar_kinds::Separator>;

struct ToolbarItem {
    std::string id;
    std::optional<TextSource> label;
    std::optional<TextSource> tooltip;
    ItemIcon icon;
    ToolbarItemKind kind;
    std::optional<qev::SharedFn<bool()>> enabled_when;
    ItemAction action;  // run when pressed, after a toggle's or segment's signal was written
    bool enabled = true;
    // Carried to the toolbar entry unchanged: two flags for the toolkit, and
    // where the item goes in the bar (a `ToolbarPlacement`).
    uint8_t flag_a = 0;
    uint8_t flag_b = 0;
    uint8_t placement = static_cast<uint8_t>(ToolbarPlacement::End);

    static ToolbarItem button(std::string id, TextSource label);
    static ToolbarItem toggle(std::string id, TextSource label, qev_reactive::Signal<bool> active);
    static ToolbarItem segmented(std::string id, std::vector<SegmentItem> segments,
                                 qev_reactive::Signal<uint64_t> selected);
    static ToolbarItem menu(std::string id, TextSource label, std::vector<MenuItem> items);
    static ToolbarItem text(std::string id, TextSource label);
    static ToolbarItem separator();

    ToolbarItem icon_code(uint8_t code) && {
        icon = qev_core::menu::IconCode{code};
        return std::move(*this);
    }
    ToolbarItem icon_named(std::string name) && {
        icon = std::move(name);
        return std::move(*this);
    }
    ToolbarItem with_tooltip(TextSource text) && {
        tooltip = std::move(text);
        return std::move(*this);
    }
    template <class F>
    ToolbarItem on_press(F&& handler) && {
        action = ItemAction(std::forward<F>(handler));
        return std::move(*this);
    }
    template <class F>
    ToolbarItem enabled_if(F&& condition) && {
        enabled_when = qev::SharedFn<bool()>(std::forward<F>(condition));
        return std::move(*this);
    }
    ToolbarItem disabled() && {
        enabled = false;
        return std::move(*this);
    }
    ToolbarItem placed(ToolbarPlacement where) && {
        placement = static_cast<uint8_t>(where);
        return std::move(*this);
    }
};

// A fixed list of items, or a closure answering the list.
using ToolbarItemsFn = qev::SharedFn<std::vector<ToolbarItem>()>;
using ToolbarItems = std::variant<std::vector<ToolbarItem>, ToolbarItemsFn>;

// What the toolbar decorator carries (`piece.toolbar(toolbar_items(...))`).
inline qev::AnyValue toolbar_items(ToolbarItems items) {
    return qev::AnyValue::of(std::move(items));
}

// Converts the items for `target`, registering their actions and creating
// their bindings under the current owner.
std::vector<qev_core::toolbar::NativeToolbarItem> toolbar_items_to_native(
    const std::vector<ToolbarItem>& items, uint8_t scope_placement,
    qev_core::toolbar::ToolbarTarget target);

// Registers the items for `target` (the current toolbar scope's) until the
// current owner is disposed.
void toolbar_register(qev_core::toolbar::ToolbarTarget target, ToolbarItems items);

// The sidebar toggle of a split navigation node.
ToolbarItem sidebar_toggle_item(NodeId navigation);

// The menu entry of one item, registering its action.
qev_core::menu::MenuEntry menu_item_to_entry(const MenuItem& item);
// Converts the application's menus and installs them.
void set_menu_bar(const std::vector<MenuItem>& menus);

// Makes the toolbar decorator register through `toolbar_register` on this
// thread again (it does until another registrar is installed).
void install_toolbar_registrar();

}  // namespace qev_pieces
