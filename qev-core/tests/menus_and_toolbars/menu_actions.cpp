// Menu action ids, dispatch and installing the application's menus: equal
// menus keep the ids the native side holds, dropped items lose their handlers
// unless they are standard, and a registered preferences window adds its item.
#include <limits>

#include "qev_core/menu/menu_bar.hpp"
#include "qev_test/log_capture.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

// The text holds one {} placeholder, which no_handler fills with the id to get the exact message
// expected in the log.
constexpr const char* kNoHandler =
    "menu action {} has no handler — the build that registered it was disposed and whatever is "
    "still wired to it (an app menu, a context menu, a nav-bar action) was not updated. The "
    "native side needs the NEW id.";

// Relies on the placeholder being present: without it find returns npos and replace throws.
std::string no_handler(uint64_t id) {
    std::string text = kNoHandler;
    text.replace(text.find("{}"), 2, std::to_string(id));
    return text;
}

// A Playback menu of two items whose handlers append their name and `tag`.
std::vector<MenuEntry> playback(std::vector<std::string>& ran, const std::string& tag,
                                bool with_stop = true) {
    // Each call registers fresh actions, so two menus built here have equal structure but
    // different ids. The handlers keep a reference to `ran`, which must outlive any dispatch, and
    // their own copy of `tag`.
    std::vector<MenuEntry> children;
    children.emplace_back(Item{
        .label = "Play", .action = register_action([&ran, tag] { ran.push_back("play " + tag); })});
    if (with_stop)
        children.emplace_back(Item{.label = "Stop", .action = register_action([&ran, tag] {
                                                        ran.push_back("stop " + tag);
                                                    })});
    return {Submenu{.title = "Playback", .children = std::move(children)}};
}

// Looks only into the first menu, which must be a submenu whose child is an item; any other shape
// or a bad index throws and fails the test.
uint64_t action_at(const std::vector<MenuEntry>& menus, std::size_t child) {
    return std::get<Item>(std::get<Submenu>(menus.at(0).value).children.at(child).value).action;
}

// Menu and toolbar actions draw on one counter: the three menu registrations take 1 to 3, so the
// toolbar action gets 4.
TEST_F(ShellTest, IdsStartAtOneAreSharedWithToolbarsAndNeverZero) {
    EXPECT_EQ(register_action([] {}), 1u);
    register_action([] {});
    register_action([] {});
    EXPECT_EQ(toolbar::register_action([](const toolbar::ToolbarActionArg&) {}), 4u);

    // The counter holds the next id to hand out. The largest value is still given out, then the
    // increment wraps to 0, which is passed over in favour of 1.
    core_state().next_action_id = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(register_action([] {}), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(register_action([] {}), 1u) << "the counter skips 0 after all ones";
}

TEST_F(ShellTest, EqualMenusBuiltAfreshKeepTheInstalledIds) {
    std::vector<std::string> ran;
    set_menus(playback(ran, "old"));
    ASSERT_EQ(fake->calls("install_menu_bar").size(), 1u);
    const uint64_t play = action_at(app_menus(), 0);

    // The rebuilt menu arrives with new ids, but apart from those it equals the installed one, so
    // the native side is left alone and the core keeps the old ids.
    set_menus(playback(ran, "new"));
    EXPECT_EQ(fake->calls("install_menu_bar").size(), 1u) << "nothing changed for the native side";
    EXPECT_EQ(action_at(app_menus(), 0), play);

    // The old id now runs the new handler, which shows that the handler moved over to the id the
    // native side still holds.
    tree::post_event(NodeId::first_root_target, tree::events::MenuAction{play});
    EXPECT_EQ(ran, (std::vector<std::string>{"play new"}));
}

TEST_F(ShellTest, ADroppedItemLosesItsHandlerAndReportsOnce) {
    std::vector<std::string> ran;
    set_menus(playback(ran, "a"));
    const uint64_t stop = action_at(app_menus(), 1);
    const uint64_t cut = standard_action_id(EditCommandKind::Cut);
    // Leaving out Stop changes the structure, so this time the bar is installed again and the
    // handler of the missing item is released.
    set_menus(playback(ran, "b", false));
    EXPECT_EQ(fake->calls("install_menu_bar").size(), 2u);
    EXPECT_FALSE(has_action(stop));
    EXPECT_TRUE(has_action(cut)) << "standard ids stay";
    EXPECT_TRUE(has_action(action_at(app_menus(), 0)));

    // A stale id can come in as a posted event or by a direct dispatch; each route logs the
    // message exactly once and runs nothing.
    qev_test::LogCapture log;
    tree::post_event(NodeId::first_root_target, tree::events::MenuAction{stop});
    EXPECT_EQ(log.messages("qev_core::menu"), (std::vector<std::string>{no_handler(stop)}));
    log.clear();
    dispatch_action(stop);
    EXPECT_EQ(log.messages("qev_core::menu"), (std::vector<std::string>{no_handler(stop)}));
    EXPECT_TRUE(ran.empty());
}

TEST_F(ShellTest, TheInstalledBarIsComposedWithTheStandardMenus) {
    std::vector<std::string> ran;
    set_menus(playback(ran, "x", false));
    ASSERT_TRUE(fake->menu_bar);
    // Play has id 1 because the fixture resets the counter. The standard items print without a
    // number because they carry no action id in the entries, and describe adds one only when there
    // is an action.
    EXPECT_EQ(describe(*fake->menu_bar),
              "Edit[Undo,Redo,-,Cut,Copy,Paste,Delete,SelectAll],View[FullScreen],Playback[Play#1],"
              "Help[About]");
    EXPECT_EQ(describe(app_menus()), "Playback[Play#1]") << "the core keeps the app's own menus";
}

// An empty list equals the initial state, so there is no difference to install.
TEST_F(ShellTest, EmptyMenusWithNothingInstalledCallNothing) {
    set_menus({});
    EXPECT_TRUE(fake->calls("install_menu_bar").empty());
}

TEST_F(ShellTest, ARegisteredPreferencesWindowAddsItsItem) {
    std::vector<std::string> ran;
    set_menus(playback(ran, "x", false));
    const uint64_t preferences = register_action([&] { ran.push_back("preferences"); });
    // Setting the field alone does not touch the menus that are already installed; rebuild_menus
    // works the item in.
    core_state().preferences_action = preferences;
    rebuild_menus();

    // Play took id 1 and the preferences action id 2, so this reads
    // "Playback[Play#1,-,Preferences#2]": a separator and the item are appended to the app's
    // submenu.
    EXPECT_EQ(describe(app_menus()),
              "Playback[Play#1,-,Preferences#" + std::to_string(preferences) + "]");
    // The local copy keeps `added` valid, since it refers to an element inside this vector.
    const std::vector<MenuEntry> installed = app_menus();
    const auto& added = std::get<Item>(std::get<Submenu>(installed[0].value).children[2].value);
    EXPECT_EQ(added.accelerator, (Accelerator{.key = ",", .primary = true}));
    EXPECT_EQ(added.role, MenuRole::Preferences);
    // One install came from set_menus and one from the rebuild.
    EXPECT_EQ(fake->calls("install_menu_bar").size(), 2u);
    dispatch_action(preferences);
    EXPECT_EQ(ran, (std::vector<std::string>{"preferences"}));

    // A Preferences item of the application's own takes the action instead.
    set_menus({Submenu{.title = "App", .children = {Item{.role = MenuRole::Preferences}}}});
    // The item has a role but no label or action of its own. It receives the registered action,
    // and no second Preferences item is appended.
    EXPECT_EQ(describe(app_menus()), "App[Preferences#" + std::to_string(preferences) + "]");
    // Without any submenu the item goes at the end of the bar.
    set_menus({Item{.label = "Loose"}});
    // Here no separator goes before the added item, unlike in the submenu case.
    EXPECT_EQ(describe(app_menus()), "Loose,Preferences#" + std::to_string(preferences));
}

TEST_F(ShellTest, StandardCommandsReachTheHooksOnceRegistered) {
    // Asking again for the same command returns the same id, so callers can look it up freely
    // without filling the action table.
    const uint64_t cut = standard_action_id(EditCommandKind::Cut);
    EXPECT_EQ(standard_action_id(EditCommandKind::Cut), cut) << "registered once";
    qev_test::LogCapture log;
    dispatch_action(cut);  // no hook: nothing, and nothing logged
    EXPECT_TRUE(log.records().empty());

    // Edit and history commands go to separate hooks, each of which receives the command as a
    // small number.
    std::vector<int> edits, history;
    *core_state().edit_command_hook.borrow_mut() =
        qev::SharedFn<void(uint8_t)>([&](uint8_t c) { edits.push_back(c); });
    *core_state().history_command_hook.borrow_mut() =
        qev::SharedFn<void(uint8_t)>([&](uint8_t c) { history.push_back(c); });
    dispatch_action(standard_action_id(EditCommandKind::SelectAll));
    dispatch_action(cut);
    dispatch_action(standard_toggle_action_id(HistoryCommand::Redo));
    dispatch_action(standard_toggle_action_id(HistoryCommand::Undo));
    // The codes arrive in dispatch order: SelectAll is 3 and Cut is 0, and below them Redo is 1
    // and Undo is 0. The earlier dispatch of Cut without a hook was not kept for later.
    EXPECT_EQ(edits, (std::vector<int>{3, 0}));
    EXPECT_EQ(history, (std::vector<int>{1, 0}));
}

// The outer handler adds to the action table and dispatches through it while it is itself being
// dispatched, so the table must not stay borrowed during a handler call.
TEST_F(ShellTest, AHandlerMayRegisterAndDispatchWhileItRuns) {
    std::vector<std::string> ran;
    uint64_t inner = 0;
    const uint64_t outer = register_action([&] {
        inner = register_action([&] { ran.push_back("inner"); });
        dispatch_action(inner);
    });
    dispatch_action(outer);
    EXPECT_EQ(ran, (std::vector<std::string>{"inner"}));
}

}  // namespace
}  // namespace shell_test
