// Menu items converted for the menu bar: the standard commands' actions,
// accelerators and translated names filled in where the item leaves them out.
#include "qev_core/menu/actions.hpp"
#include "qev_l10n/state.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_test/shell_state.hpp"

namespace pieces_test {
namespace {

using qev_pieces::MenuItem;
namespace menu = qev_core::menu;

// Menus are shared by the whole process, so they are reset before and after each test. The locale
// is set to English because the expected labels are written out in English.
class MenuItemsTest : public PieceTest {
  protected:
    MenuItemsTest() {
        qev_test::reset_menus_and_toolbars();
        qev_l10n::set_locale("en");
    }
    ~MenuItemsTest() override { qev_test::reset_menus_and_toolbars(); }
};

// Throws if the entry holds a separator or a submenu, so a wrong kind of entry fails the test at
// once.
menu::Item item_of(const menu::MenuEntry& entry) {
    return std::get<menu::Item>(entry.value);
}

TEST_F(MenuItemsTest, StandardRolesGetTheirCommandsAcceleratorsAndNames) {
    using qev_core::EditCommandKind;
    using qev_core::HistoryCommand;
    struct Case {
        const char* name;
        MenuItem item;
        std::string label;
        std::optional<menu::Accelerator> accelerator;
        // 0 means that no action is attached. That alone does not disable an item: "Snip" and
        // About stay enabled with 0, while New Window without a handler does not.
        uint64_t action;
        bool enabled;
    };
    // Edit commands and history commands get their ids from different functions, so the expected
    // ids are computed rather than written as numbers.
    const uint64_t cut = menu::standard_action_id(EditCommandKind::Cut);
    const uint64_t redo = menu::standard_toggle_action_id(HistoryCommand::Redo);
    // A bare key given to `accelerator` implies the primary modifier, and here it must win over
    // the one Cut would get by default.
    const menu::Accelerator primary_k{.key = "k", .primary = true};
    const std::vector<Case> cases{
        {"Cut with its own accelerator keeps it",
         MenuItem::standard(menu::MenuRole::Cut).accelerator("k"), "Cut", primary_k, cut, true},
        {"Redo gets primary + shift + z", MenuItem::standard(menu::MenuRole::Redo), "Redo",
         menu::Accelerator{.key = "z", .primary = true, .shift = true}, redo, true},
        {"New Window is disabled with no handler", MenuItem::standard(menu::MenuRole::NewWindow),
         "New Window", menu::Accelerator{.key = "n", .primary = true}, 0, false},
        {"a label of its own stays", MenuItem("Snip").accelerator("x"), "Snip",
         menu::Accelerator{.key = "x", .primary = true}, 0, true},
        {"a role without a command: no action, no accelerator",
         MenuItem::standard(menu::MenuRole::About), "About", std::nullopt, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const menu::Item converted = item_of(qev_pieces::menu_item_to_entry(c.item));
        EXPECT_EQ(converted.label, c.label);
        EXPECT_EQ(converted.accelerator, c.accelerator);
        EXPECT_EQ(converted.action, c.action);
        EXPECT_EQ(converted.enabled, c.enabled);
    }
    // The name is looked up when the item is converted, so a conversion after the switch gives the
    // German one. It is compared with the catalogue's own text, so a new translation does not
    // break the test.
    qev_l10n::set_locale("de");
    EXPECT_EQ(
        item_of(qev_pieces::menu_item_to_entry(MenuItem::standard(menu::MenuRole::Copy))).label,
        qev_l10n::tr("qev-copy"));
}

TEST_F(MenuItemsTest, TheMenuBarIsConvertedAndInstalled) {
    int played = 0;
    // One call converts the whole tree, submenu included, and installs it once; the entries are
    // then read back from `app_menus`.
    qev_pieces::set_menu_bar(
        {MenuItem::menu("Playback",
                        {MenuItem("Play").on_select([&] { ++played; }).with_id("menu-play"),
                         MenuItem::separator(), MenuItem::standard(menu::MenuRole::Preferences)},
                        menu::MenuKind::File)});
    const std::vector<menu::MenuEntry> installed = menu::app_menus();
    // Refers into `installed`, which must therefore stay in scope while the children are checked.
    const auto& playback = std::get<menu::Submenu>(installed.at(0).value);
    EXPECT_EQ(playback.kind, menu::MenuKind::File);
    ASSERT_EQ(playback.children.size(), 3u);
    const menu::Item play = item_of(playback.children[0]);
    EXPECT_EQ(play.element_id, "menu-play");
    // A separator takes a place among the children, so Preferences is at index 2.
    EXPECT_TRUE(std::holds_alternative<menu::Separator>(playback.children[1].value));
    EXPECT_EQ(item_of(playback.children[2]).action, 0u) << "no preferences window registered";
    // Running the converted id reaches the closure given to `on_select`, which shows that the
    // conversion registered it.
    menu::dispatch_action(play.action);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(fake.calls("install_menu_bar").size(), 1u);
}

}  // namespace
}  // namespace pieces_test
