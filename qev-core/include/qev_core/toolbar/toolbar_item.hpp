// Toolbar entries as the shell hands them to a toolkit: the items of a
// window's header bar, and the in-place updates of their state.
//
// Entries are plain values. The toolkit replaces a window's whole toolbar
// with each new list and changes single items, named by their id, through
// `ToolbarUpdate`s; what an item reports back travels as a `ToolbarValue`
// with the item's action id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev_core/menu/menu_entry.hpp"
#include "qev_core/tree/node_event.hpp"

namespace qev_core::toolbar {

using qev_core::tree::ToolbarValue;

// No icon, a built-in icon code, or the name of an image asset.
using ToolbarIcon = qev_core::menu::MenuIcon;

// One member of a segmented control.
struct Segment {
    std::string label;
    ToolbarIcon icon;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// The kinds of item, each with its own data.
namespace kinds {
struct Button {
    friend bool operator==(const Button&, const Button&) = default;
};
struct Toggle {
    bool active = false;
    friend bool operator==(const Toggle&, const Toggle&) = default;
};
struct Menu {
    std::vector<qev_core::menu::MenuEntry> entries;
    friend bool operator==(const Menu&, const Menu&) = default;
};
struct Search {
    std::string text;
    std::string placeholder;
    std::vector<std::string> list;  // kept for automation; toolkits do not show it
    friend bool operator==(const Search&, const Search&) = default;
};
struct Segmented {
    std::vector<Segment> segments;
    uint64_t selected = 0;
    friend bool operator==(const Segmented&, const Segmented&) = default;
};
struct Text {
    friend bool operator==(const Text&, const Text&) = default;
};
struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
};
}  // namespace kinds

using ToolbarKind = std::variant<kinds::Button, kinds::Toggle, kinds::Menu, kinds::Search,
                                 kinds::Segmented, kinds::Text, kinds::Separator>;

// The action id that means "the item reports nothing".
inline constexpr uint64_t kNoToolbarAction = 0;

// Placements 1 and 2 put an item at the start of the header bar; every other
// value at its end.
constexpr bool placed_at_start(uint8_t placement) noexcept {
    return placement == 1 || placement == 2;
}

struct NativeToolbarItem {
    std::string id;  // empty: the item cannot be updated in place
    std::string label;
    std::optional<std::string> tooltip;  // none: the label is the tooltip
    ToolbarIcon icon;
    ToolbarKind kind;
    uint64_t action = kNoToolbarAction;
    bool enabled = true;
    // Given by the item and compared, read by no one in the core.
    uint8_t flag_a = 0;
    uint8_t flag_b = 0;
    // The placement of the toolbar scope innermost when the item was made.
    uint8_t scope_placement = 0;
    // Where the item goes in the bar (0 the default); the core orders by it.
    uint8_t placement = 0;
    friend bool operator==(const NativeToolbarItem&, const NativeToolbarItem&) = default;
};

// The changes an in-place update carries.
namespace updates {
struct SearchText {
    std::string text;
    friend bool operator==(const SearchText&, const SearchText&) = default;
};
struct ToggleActive {
    bool active = false;
    friend bool operator==(const ToggleActive&, const ToggleActive&) = default;
};
struct SegmentSelection {
    uint64_t index = 0;
    friend bool operator==(const SegmentSelection&, const SegmentSelection&) = default;
};
struct Sensitivity {
    bool enabled = true;
    friend bool operator==(const Sensitivity&, const Sensitivity&) = default;
};
struct SearchList {
    std::vector<std::string> list;
    friend bool operator==(const SearchList&, const SearchList&) = default;
};
}  // namespace updates

struct ToolbarUpdate {
    std::string id;  // the item's id
    std::variant<updates::SearchText, updates::ToggleActive, updates::SegmentSelection,
                 updates::Sensitivity, updates::SearchList>
        change;
    friend bool operator==(const ToolbarUpdate&, const ToolbarUpdate&) = default;
};

}  // namespace qev_core::toolbar
