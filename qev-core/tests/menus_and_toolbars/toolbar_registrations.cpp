// Toolbar scopes and registrations, in-place updates and toolbar actions.
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_test/log_capture.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

using toolbar::NativeToolbarItem;
using toolbar::ToolbarTarget;
using toolbar::ToolbarUpdate;
namespace kinds = toolbar::kinds;
namespace updates = toolbar::updates;

// The item has no action, which suffices for tests that look only at ids, kinds and stored state.
NativeToolbarItem tool(std::string id, toolbar::ToolbarKind kind = kinds::Button{}) {
    return NativeToolbarItem{.id = std::move(id), .kind = std::move(kind)};
}

TEST_F(ShellTest, RegistrationsTargetTheWindowOrTheScopeBeingBuilt) {
    // The flag in a target tells a window (false) from a scope (true); the node says which one.
    EXPECT_EQ(toolbar::current_scope(), (ToolbarTarget{false, root}));
    // Entry ids start at 1 in a fresh state, so this entry gets 1 and the page's entry below gets
    // 2.
    EXPECT_EQ(toolbar::set_node_items(toolbar::current_scope(), {tool("a")}, std::nullopt), 1u);

    const NodeId page = tree::mount_leaf(root, "qev.container", {}, {});
    bool page_on_screen = false;
    // While the body runs, the page is the current scope with placement 3. The entry made inside
    // is tied to it through scope_owner, which is how the predicate comes to apply.
    toolbar::with_scope(page, root, 3, toolbar::ScopePredicate([&] { return page_on_screen; }),
                        [&] {
                            EXPECT_EQ(toolbar::current_scope(), (ToolbarTarget{true, page}));
                            EXPECT_EQ(toolbar::scope_placement(), 3);
                            EXPECT_EQ(toolbar::set_node_items(toolbar::current_scope(), {tool("b")},
                                                              toolbar::scope_owner()),
                                      2u);
                        });
    EXPECT_EQ(toolbar::current_scope(), (ToolbarTarget{false, root})) << "the scope was popped";
    EXPECT_EQ(ids_of(toolbar::window_items(root)), (std::vector<std::string>{"a"}));
    // window_items asks the predicate on each call, so the page's item appears at once, without
    // the resync an installed toolbar would need.
    page_on_screen = true;
    EXPECT_EQ(ids_of(toolbar::window_items(root)), (std::vector<std::string>{"a", "b"}))
        << "the page's entry inherited the scope's predicate";

    EXPECT_THROW(
        toolbar::with_scope(page, root, 0, std::nullopt, [] { qev::panic("build failed"); }),
        qev::Panic);
    // The scope is popped on the way out of a failed build too; otherwise later registrations
    // would go to the page instead of the window.
    EXPECT_EQ(toolbar::current_scope(), (ToolbarTarget{false, root}));
    toolbar::pop_scope();  // an empty stack: nothing
}

TEST_F(ShellTest, UpdatesChangeTheFirstMatchingItemWhenTheyApply) {
    const ToolbarTarget window{false, root};
    // Two toggles share the id "t" on purpose, to show that an update changes only the first
    // match.
    toolbar::set_node_items(
        window,
        {tool("seg",
              kinds::Segmented{.segments = {{"a", {}}, {"b", {}}, {"c", {}}}, .selected = 0}),
         tool("t", kinds::Toggle{}), tool("t", kinds::Toggle{}), tool("s", kinds::Search{})},
        std::nullopt);
    struct Case {
        ToolbarUpdate update;
        const char* changed;  // what the stored items show afterwards
    };
    // Sums up the stored items as selected segment, both toggle flags, search text and list size,
    // and whether the first item is enabled. "2 10 rock/2 1" means segment 2, first toggle on,
    // text "rock" with two list entries, enabled.
    auto stored = [&] {
        const auto items = toolbar::items();
        return std::to_string(std::get<kinds::Segmented>(items[0].kind).selected) + " " +
               std::to_string(std::get<kinds::Toggle>(items[1].kind).active) +
               std::to_string(std::get<kinds::Toggle>(items[2].kind).active) + " " +
               std::get<kinds::Search>(items[3].kind).text + "/" +
               std::to_string(std::get<kinds::Search>(items[3].kind).list.size()) + " " +
               std::to_string(items[0].enabled);
    };
    // The rows run in order on the same items, so each expectation includes the changes before it.
    // Selecting segment 3 changes nothing because three segments end at index 2, and a search text
    // sent to a toggle is ignored because the kind does not fit.
    const std::vector<Case> cases{
        {{"seg", updates::SegmentSelection{3}}, "0 00 /0 1"},
        {{"seg", updates::SegmentSelection{2}}, "2 00 /0 1"},
        {{"t", updates::SearchText{"x"}}, "2 00 /0 1"},
        {{"t", updates::ToggleActive{true}}, "2 10 /0 1"},
        {{"s", updates::SearchText{"rock"}}, "2 10 rock/0 1"},
        {{"s", updates::SearchList{{"rock", "pop"}}}, "2 10 rock/2 1"},
        {{"seg", updates::Sensitivity{false}}, "2 10 rock/2 0"},
    };
    // Clears the install made by the registration above, so that the later check for no installs
    // covers the updates alone.
    fake->clear_log();
    for (const Case& c : cases) {
        toolbar::update_item(window, c.update);
        EXPECT_EQ(stored(), c.changed);
    }
    EXPECT_EQ(fake->toolbar_updates.size(), cases.size())
        << "every update reaches the native side, also one that changed nothing here";
    EXPECT_TRUE(fake->calls("install_toolbar").empty()) << "updates never reinstall";
    // Updates must change the stored entries and the record of what is installed alike. If only
    // one of them changed, this resync would see a difference and reinstall.
    toolbar::resync();
    EXPECT_TRUE(fake->calls("install_toolbar").empty()) << "stored entries and record agree";

    fake->toolbar_updates.clear();
    // The target names the same node but as a scope, and no entry was registered for it, so the
    // update goes no further even though an item "t" exists in the window.
    toolbar::update_item(ToolbarTarget{true, root}, {"t", updates::ToggleActive{false}});
    EXPECT_TRUE(fake->toolbar_updates.empty()) << "no entry of that target: dropped";
}

TEST_F(ShellTest, ToolbarActionsRunInABatchAndUnknownIdsAreQuiet) {
    std::vector<std::string> ran;
    const uint64_t id = toolbar::register_action([&](const toolbar::ToolbarActionArg& arg) {
        ran.push_back(std::get<std::string>(arg));
        toolbar::register_action([](const toolbar::ToolbarActionArg&) {});  // tables are free
    });
    qev_test::LogCapture log;
    // The payload travels with the event and reaches the handler as the string it was posted with.
    tree::post_event(NodeId::first_root_target,
                     tree::events::ToolbarAction{std::string("query"), id});
    toolbar::dispatch_action(id, std::string("direct"));
    // Neither 999 nor 998 was registered. Both routes drop such an id without a log line, whereas
    // a menu action without a handler is reported.
    toolbar::dispatch_action(999, true);
    tree::post_event(NodeId::first_root_target, tree::events::ToolbarAction{true, 998});
    EXPECT_EQ(ran, (std::vector<std::string>{"query", "direct"}));
    EXPECT_TRUE(log.records().empty());
    // Menu and toolbar actions share the counter but not the handlers, so this id finds nothing on
    // the toolbar side and "menu" is not recorded.
    toolbar::dispatch_action(register_action([&] { ran.push_back("menu"); }), true);
    EXPECT_EQ(ran.size(), 2u) << "a menu action id is not a toolbar action";
}

}  // namespace
}  // namespace shell_test
