// An installed fake tree with the menu and toolbar blocks of the core state
// as a fresh thread has them, the pump's action runners installed, and short
// descriptions of menus and toolbar items for the expectations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev_core/menu/actions.hpp"
#include "qev_core/menu/menu_entry.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_l10n/state.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/shell_state.hpp"

namespace shell_test {

using namespace qev_core;
using namespace qev_core::menu;
namespace toolbar = qev_core::toolbar;

// "Edit[Undo,Redo,-,Cut]" for a submenu, "Open#3" for an item with an action,
// "-" for a separator; role items without a label show the role.
inline std::string describe(const MenuEntry& entry);

inline std::string describe(const std::vector<MenuEntry>& entries) {
    std::string out;
    for (const MenuEntry& e : entries) {
        if (!out.empty()) out += ",";
        out += describe(e);
    }
    return out;
}

inline std::string role_name(MenuRole role) {
    static const char* const names[] = {
        "Cut",   "Copy", "Paste",       "SelectAll", "Undo",  "Redo",       "Delete",
        "About", "Quit", "Preferences", "Minimize",  "Close", "FullScreen", "NewWindow"};
    const auto i = static_cast<std::size_t>(role);
    return i < std::size(names) ? names[i] : "?";
}

inline std::string describe(const MenuEntry& entry) {
    if (const auto* item = std::get_if<Item>(&entry.value)) {
        std::string text = item->label.empty() ? role_name(item->role) : item->label;
        if (item->action != kNoAction) text += "#" + std::to_string(item->action);
        return text;
    }
    if (const auto* submenu = std::get_if<Submenu>(&entry.value))
        return submenu->title + "[" + describe(submenu->children) + "]";
    return "-";
}

inline std::vector<std::string> ids_of(const std::vector<toolbar::NativeToolbarItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        fake = &qev_test::FakeToolkit::install_tree();
        root = tree::root_node();
        install_pump_dispatch();
        qev_l10n::set_locale("en");
    }
    void TearDown() override {
        tree::install_tree(nullptr);
        tree::pump_services() = tree::PumpServices{};
        tree::clear_events();
        reset();
    }

    static void reset() {
        qev_test::reset_menus_and_toolbars();
        core_state().current_window = NodeId{};
    }

    qev_test::FakeToolkit* fake = nullptr;
    NodeId root;
};

}  // namespace shell_test
