// What each window's toolbar shows and when the native side is told: rank
// order, structurally equal replacements that keep the installed ids,
// predicates, closing windows, and the handlers of items that vanished.
#include <stdexcept>

#include "qev_core/ambient/window_env.hpp"
#include "qev_core/tree/mount.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

using toolbar::NativeToolbarItem;
using toolbar::ToolbarTarget;
namespace kinds = toolbar::kinds;

// Collects what the handlers report. They keep a reference to it, so it has to outlive them; as a
// fixture member it is destroyed only after TearDown has run.
struct Ran {
    std::vector<std::string> lines;
};

// A button whose menu action appends `name` and `tag`.
NativeToolbarItem button(Ran& ran, std::string name, std::string tag, uint8_t placement = 0) {
    NativeToolbarItem item{.id = name, .label = name, .kind = kinds::Button{}};
    // Each button gets a new action id, even when name and placement repeat, so equal-looking
    // buttons from two calls differ only in id and handler.
    item.action = register_action([&ran, name, tag] { ran.lines.push_back(name + " " + tag); });
    item.placement = placement;
    return item;
}

// A toggle whose toolbar action appends `tag` and the flag.
NativeToolbarItem toggle(Ran& ran, std::string tag) {
    NativeToolbarItem item{.id = "tg", .kind = kinds::Toggle{}};
    item.action = toolbar::register_action([&ran, tag](const toolbar::ToolbarActionArg& arg) {
        // The handler expects a bool payload, and std::get throws for any other kind. A true flag
        // is recorded as "1".
        ran.lines.push_back("toggle " + tag + " " + std::to_string(std::get<bool>(arg)));
    });
    return item;
}

class Reconciliation : public ShellTest {
  protected:
    // Counts install calls since the fake was set up, so tests can tell a silent update from one
    // that reached the native side.
    std::size_t installs() const { return fake->calls("install_toolbar").size(); }
    // Returns a copy of what was last installed for the main window. A list taken earlier keeps
    // its old ids after a later install, and the call throws if nothing was installed yet.
    std::vector<NativeToolbarItem> shown() const { return fake->toolbars.at("w1"); }
    // Sends the id the way the native side would, through the event pump, instead of calling the
    // handler directly.
    void press(uint64_t action) {
        tree::post_event(NodeId::first_root_target, tree::events::MenuAction{action});
    }
    ToolbarTarget at_root() const { return ToolbarTarget{false, root}; }
    Ran ran;
};

TEST_F(Reconciliation, ItemsShowInPlacementRankOrder) {
    toolbar::set_node_items(
        at_root(),
        {button(ran, "p0", "", 0), button(ran, "p2", "", 2), button(ran, "p1", "", 1),
         button(ran, "p4", "", 4), button(ran, "p3", "", 3), button(ran, "p8", "", 8)},
        std::nullopt);
    // The display order of placements is 1, 2, 0, 8, 3, 4, whatever order the items were
    // registered in.
    EXPECT_EQ(ids_of(shown()), (std::vector<std::string>{"p1", "p2", "p0", "p8", "p3", "p4"}));
    // The value 9 has no rank of its own and shares that of 1.
    EXPECT_EQ(toolbar::placement_rank(9), toolbar::placement_rank(1));
}

TEST_F(Reconciliation, AnEqualReplacementCallsNothingAndKeepsTheInstalledIds) {
    const uint64_t entry = toolbar::set_node_items(
        at_root(), {button(ran, "play", "old"), toggle(ran, "old")}, std::nullopt);
    ASSERT_EQ(installs(), 1u);
    // These are the ids the native side now holds; the rest of the test checks that they go on
    // working.
    const uint64_t play = shown()[0].action, flag = shown()[1].action;

    // The new items bring new ids, but the comparison leaves ids out, so this counts as no change
    // and the new handlers move to the installed ids.
    toolbar::replace_items(entry, {button(ran, "play", "new"), toggle(ran, "new")});
    EXPECT_EQ(installs(), 1u);
    press(play);
    tree::post_event(NodeId::first_root_target, tree::events::ToolbarAction{true, flag});
    EXPECT_EQ(ran.lines, (std::vector<std::string>{"play new", "toggle new 1"}));
    EXPECT_EQ(toolbar::items()[0].action, play);

    // A later reinstall of the window hands out ids that still reach the new
    // handlers: the entry took the installed ids too.
    bool extra_shown = false;
    // The predicate says no at first, so this entry adds nothing to the window yet.
    toolbar::set_node_items(at_root(), {NativeToolbarItem{.id = "extra", .kind = kinds::Text{}}},
                            toolbar::ScopePredicate([&] { return extra_shown; }));
    extra_shown = true;
    // The added item forces a real reinstall, built from the stored entries. Had the entry kept
    // the ids it was handed in the replacement, play would show up here under another id.
    toolbar::resync();
    ASSERT_EQ(ids_of(shown()), (std::vector<std::string>{"play", "tg", "extra"}));
    EXPECT_EQ(shown()[0].action, play);
    ran.lines.clear();
    press(shown()[0].action);
    EXPECT_EQ(ran.lines, (std::vector<std::string>{"play new"}));
}

TEST_F(Reconciliation, SearchTextCountsForResyncButNotForSync) {
    const uint64_t entry = toolbar::set_node_items(
        at_root(), {NativeToolbarItem{.id = "q", .kind = kinds::Search{.text = "a"}}},
        std::nullopt);
    // Only the search text differs. The stored item takes "b", but the toolbar is not installed
    // again, so replacing a search item does not disturb the field on screen.
    toolbar::replace_items(entry,
                           {NativeToolbarItem{.id = "q", .kind = kinds::Search{.text = "b"}}});
    EXPECT_EQ(installs(), 1u);
    EXPECT_EQ(std::get<kinds::Search>(toolbar::items()[0].kind).text, "b");
}

TEST_F(Reconciliation, APredicateThatSaysNoKeepsItsEntryOutUntilTheNextResync) {
    bool page_shown = false;
    toolbar::set_node_items(at_root(), {button(ran, "always", "")}, std::nullopt);
    const NodeId page = tree::mount_leaf(root, "qev.container", {}, {});
    // Entries registered inside the scope belong to the page and are shown only while its
    // predicate says yes.
    toolbar::with_scope(page, root, 0, toolbar::ScopePredicate([&] { return page_shown; }), [&] {
        toolbar::set_node_items(toolbar::current_scope(), {button(ran, "page", "")},
                                toolbar::scope_owner());
    });
    EXPECT_EQ(ids_of(shown()), (std::vector<std::string>{"always"}));
    page_shown = true;
    // Flipping the flag has no effect on its own: the predicate is not watched, and the installed
    // toolbar changes only when something asks for a resync.
    EXPECT_EQ(ids_of(shown()), (std::vector<std::string>{"always"}));
    toolbar::resync();
    EXPECT_EQ(ids_of(shown()), (std::vector<std::string>{"always", "page"}));
    const std::size_t before = installs();
    toolbar::resync();
    EXPECT_EQ(installs(), before) << "nothing changed";
}

TEST_F(Reconciliation, ItemsThatVanishLoseTheirHandlersUnlessStillRegistered) {
    // A page built twice: each build registers new handlers for its buttons.
    const NodeId page = tree::mount_leaf(root, "qev.container", {}, {});
    bool hidden_shown = false;
    uint64_t hidden_entry = 0, hidden_action = 0;
    toolbar::with_scope(page, root, 0, toolbar::ScopePredicate([&] { return hidden_shown; }), [&] {
        NativeToolbarItem kept = button(ran, "hidden", "");
        // The id is noted before the item is handed over, because this entry is not installed at
        // this point and so cannot be read back through shown().
        hidden_action = kept.action;
        hidden_entry =
            toolbar::set_node_items(toolbar::current_scope(), {kept}, toolbar::scope_owner());
    });
    const uint64_t first = toolbar::set_node_items(
        at_root(),
        {button(ran, "a", "1"),
         NativeToolbarItem{
             .id = "m",
             .kind = kinds::Menu{{Item{.label = "x", .action = register_action([] {})}}}}},
        std::nullopt);
    // A snapshot of the installed items, needed because the ids are checked after the entry has
    // been removed.
    const std::vector<NativeToolbarItem> old = shown();
    const uint64_t old_button = old[0].action;
    const uint64_t old_menu_item =
        std::get<Item>(std::get<kinds::Menu>(old[1].kind).entries[0].value).action;

    // Removing the entry and registering another imitates a rebuilt page: `a` and `m` are gone and
    // `b` takes their place.
    toolbar::remove_entry(first);
    toolbar::set_node_items(at_root(), {button(ran, "b", "2")}, std::nullopt);
    EXPECT_FALSE(has_action(old_button));
    // The clean-up reaches into the entries of a toolbar menu, not just the action of the item
    // itself.
    EXPECT_FALSE(has_action(old_menu_item));
    EXPECT_TRUE(has_action(hidden_action)) << "a hidden page's entry still carries it";

    // A button id that the menus refer to, and a standard id, stay.
    const uint64_t shared = register_action([] {});
    // From here the id is in use twice, by a menu item and by the toolbar button registered below.
    set_menus({Submenu{.title = "M", .children = {Item{.label = "s", .action = shared}}}});
    const uint64_t cut = standard_action_id(EditCommandKind::Cut);
    const uint64_t entry = toolbar::set_node_items(
        at_root(),
        {NativeToolbarItem{.id = "s", .kind = kinds::Button{}, .action = shared},
         NativeToolbarItem{.id = "c", .kind = kinds::Button{}, .action = cut}},
        std::nullopt);
    // Both buttons vanish, but their handlers stay: one id is still referred to by the installed
    // menus, the other belongs to a standard command.
    toolbar::remove_entry(entry);
    EXPECT_TRUE(has_action(shared));
    EXPECT_TRUE(has_action(cut));

    // Replacing a never-shown entry drops what it carried.
    toolbar::replace_items(hidden_entry, {});
    // The action was not on screen, in another entry or in the menus, so dropping it from its
    // entry removes the last use.
    EXPECT_FALSE(has_action(hidden_action));
}

TEST_F(Reconciliation, HeldInstallsReachTheNativeSideOnceWhenTheOutermostHoldEnds) {
    // A window's content builds: an entry registered empty, then filled by
    // its closure, and a second entry inside a nested build.
    toolbar::with_installs_held([&] {
        // Outside a hold, filling this entry and adding the second one would each have installed
        // the toolbar; here both changes are gathered into one install.
        const uint64_t entry = toolbar::set_node_items(at_root(), {}, std::nullopt);
        toolbar::replace_items(entry, {button(ran, "play", "")});
        toolbar::with_installs_held(
            [&] { toolbar::set_node_items(at_root(), {button(ran, "next", "")}, std::nullopt); });
        EXPECT_EQ(installs(), 0u) << "an inner hold's end installs nothing";
    });
    EXPECT_EQ(installs(), 1u);
    ASSERT_EQ(ids_of(shown()), (std::vector<std::string>{"play", "next"}));
    press(shown()[0].action);
    EXPECT_EQ(ran.lines, (std::vector<std::string>{"play "}));

    // A build that fails leaves its install to the next resync, and the holds
    // are released.
    EXPECT_THROW(toolbar::with_installs_held([&] {
                     // The entry is stored before the exception leaves the hold, so it is
                     // registered although nothing has been installed for it.
                     toolbar::set_node_items(at_root(), {button(ran, "late", "")}, std::nullopt);
                     throw std::runtime_error("build failed");
                 }),
                 std::runtime_error);
    // Unwinding from a failed build does not install, so the count stays at the one from the first
    // build.
    EXPECT_EQ(installs(), 1u);
    toolbar::resync();
    EXPECT_EQ(ids_of(shown()), (std::vector<std::string>{"play", "next", "late"}));
    toolbar::set_node_items(at_root(), {button(ran, "after", "")}, std::nullopt);
    // The first build, the resync and this last change make three. Had the throw left a hold open,
    // the last change would still be waiting.
    EXPECT_EQ(installs(), 3u) << "outside a hold each change installs at once";
}

// The two toggles are equal apart from their ids, so matching old items with new ones has to count
// duplicates: removing one entry must release one handler and leave the other working.
TEST_F(Reconciliation, TwoEqualEntriesShowTwiceUntilOneGoes) {
    const uint64_t one = toolbar::set_node_items(at_root(), {toggle(ran, "1")}, std::nullopt);
    toolbar::set_node_items(at_root(), {toggle(ran, "2")}, std::nullopt);
    ASSERT_EQ(shown().size(), 2u);
    // Taken before the removal, as the first position is filled by the remaining toggle
    // afterwards.
    const uint64_t first_flag = shown()[0].action;
    toolbar::remove_entry(one);
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_FALSE(toolbar::action_handler(first_flag));
    EXPECT_TRUE(toolbar::action_handler(shown()[0].action));
}

TEST_F(Reconciliation, ClosingAWindowForgetsOnlyItsToolbar) {
    const NodeId second = tree::mount_leaf(root, "qev.container", {}, {});
    toolbar::set_node_items(at_root(), {toggle(ran, "main")}, std::nullopt);
    // With `second` as the current window, current_scope targets it instead of the root, so each
    // window gets a toggle of its own.
    ambient::with_current_window(second, [&] {
        toolbar::set_node_items(toolbar::current_scope(), {toggle(ran, "second")}, std::nullopt);
    });
    ASSERT_EQ(toolbar::items().size(), 2u);
    // items() lists the entries of both windows in the order they were registered: the main one
    // first, then the second.
    const uint64_t main_flag = toolbar::items()[0].action;
    const uint64_t second_flag = toolbar::items()[1].action;

    // Forgetting the window removes its entries and their handlers together; the main window's
    // toggle keeps both.
    toolbar::forget_window(second);
    EXPECT_EQ(toolbar::items().size(), 1u);
    EXPECT_TRUE(toolbar::action_handler(main_flag));
    EXPECT_FALSE(toolbar::action_handler(second_flag));
    EXPECT_EQ(ids_of(toolbar::window_items(second)), std::vector<std::string>{});
}

}  // namespace
}  // namespace shell_test
