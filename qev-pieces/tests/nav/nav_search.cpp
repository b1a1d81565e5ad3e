// The split navigation's search: its settings, and the header-bar entry kept
// in step with the search text both ways, its suggestions and the value sent
// as the navigation's title.
#include "qev_pieces/nav_search.hpp"

#include <gtest/gtest.h>

#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_pieces/source.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_test/shell_state.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_reactive::Signal;
namespace core_toolbar = qev_core::toolbar;
namespace updates = core_toolbar::updates;

// Answers the toolbar capability as the test sets it, every other one as
// unavailable.
struct ToolbarAnswer : qev_core::tree::BasicTreePasses {
    explicit ToolbarAnswer(qev_core::tree::Capability* answer) : answer(answer) {}
    // The index is compared with one capability and the answer is read through the pointer at
    // query time, so a test that assigns a new value changes what the next query gets without a
    // rebuilt tree.
    qev_core::tree::Capability capability(NativeTree&, uint8_t index) override {
        return index == std::to_underlying(qev_core::tree::NativeCapability::HeaderBarToolbars)
                   ? *answer
                   : qev_core::tree::Capability::Unavailable;
    }
    // Not owned: it points into the fixture that also supplies this object, and the constructor
    // does no more than store it.
    qev_core::tree::Capability* answer;
};

// False means the payload is no navigation command at all. A command that carries no title is
// still claimed, as "other", so a title of "Top" reads "title=Top" and a pop reads "other".
bool read_title(qev::AnyRef u, std::string& out) {
    const auto* command = u.get_if<qev_spec::NavCommand>();
    if (command == nullptr) return false;
    const auto* title = std::get_if<qev_spec::nav_command::Title>(command);
    out = title ? "title=" + title->text : "other";
    return true;
}

class NavSearchTest : public PieceTest {
  protected:
    // The base is constructed before the member answer has its value. That works because the
    // address alone is handed over here; the value is read when a capability is asked for.
    NavSearchTest() : PieceTest(std::make_unique<ToolbarAnswer>(&answer)) {
        qev_test::reset_menus_and_toolbars();
        qev_core::menu::install_pump_dispatch();
        update_readers.push_back(&read_title);
        nav = qev_core::tree::mount_leaf(root, qev_spec::PieceKind::Nav,
                                         qev::AnyValue::of(qev_spec::NavNodeProps{}), {});
    }
    // The page's owner goes first, so whatever the pieces clean up still finds the dispatch and
    // the toolbar state in place. Clearing those process-wide tables afterwards keeps one test's
    // items out of the next.
    ~NavSearchTest() override {
        qev_reactive::dispose_owner(page);
        qev_core::tree::pump_services() = qev_core::tree::PumpServices{};
        qev_test::reset_menus_and_toolbars();
    }
    // Acts as the toolkit reporting a use of the toolbar item. Draining delivers the event to the
    // item's handler, and flushing then runs the effects that depend on what the handler wrote, so
    // callers can check the results at once.
    void type(uint64_t action, core_toolbar::ToolbarActionArg arg) {
        qev_core::tree::post_event(NodeId::first_root_target,
                                   qev_core::tree::events::ToolbarAction{std::move(arg), action});
        qev_core::tree::drain_events();
        qev_reactive::flush_effects();
    }

    qev_core::tree::Capability answer = qev_core::tree::Capability::Available;
    NodeId nav;
};

TEST_F(NavSearchTest, SettingsAreCopiedWithThePlacementResolved) {
    using qev_core::tree::Capability;
    // A requested 0 leaves the choice to the toolkit: 1 where header-bar toolbars are available or
    // driven by the toolkit, 2 where they are not. A requested 1 or 2 holds whatever the toolkit
    // says, and the 7 ends as 2.
    struct Case {
        uint8_t requested;
        Capability toolbars;
        uint8_t placement;
    } cases[] = {
        {0, Capability::Available, 1},   {0, Capability::DrivenByToolkit, 1},
        {0, Capability::Unavailable, 2}, {1, Capability::Unavailable, 1},
        {2, Capability::Available, 2},   {7, Capability::Unavailable, 2},
    };
    for (const Case& c : cases) {
        // Must precede the call below, which resolves the placement from the capability as it
        // stands at that moment.
        answer = c.toolbars;
        NavSearch search{
            .initial_text = "jazz", .placeholder = "Stations", .placement = c.requested};
        EXPECT_EQ(nav_search_settings(search).placement, c.placement) << int(c.requested);
    }
    const auto value =
        qev_reactive::with_owner(page, [] { return Signal<std::string>::create("v"); });
    NavSearch search{
        .placeholder = "Find",
        .value = value,
        .suggestions = SearchSuggestions([](const std::string& t) { return std::vector{t}; })};
    NavSearchSettings settings = nav_search_settings(search);
    EXPECT_EQ(settings.initial_text, std::nullopt);  // absent stays absent
    EXPECT_EQ(settings.placeholder, "Find");
    ASSERT_TRUE(settings.value && settings.suggestions && settings.text);
    EXPECT_EQ(settings.value->get_untracked(), "v");
    EXPECT_EQ((*settings.suggestions)("x"), std::vector<std::string>{"x"});
    // The text cell exists even without an initial text and then starts empty; with one it starts
    // there, as the next line shows for "jazz".
    EXPECT_EQ(*settings.text->borrow(), "");
    EXPECT_EQ(*nav_search_settings(NavSearch{.initial_text = "jazz"}).text->borrow(), "jazz");
}

TEST_F(NavSearchTest, TheHeaderBarEntryFollowsTheSearchTextBothWays) {
    // A separate child owner lets the test dispose the installed search alone, while the two
    // signals below stay alive under the page and can still be written afterwards.
    const OwnerKey owner =
        qev_reactive::with_owner(page, [] { return qev_reactive::create_child_owner(); });
    const auto text =
        qev_reactive::with_owner(page, [] { return Signal<std::string>::create("jazz"); });
    const auto value =
        qev_reactive::with_owner(page, [] { return Signal<std::string>::create("Top"); });
    std::vector<std::string> asked;
    const NavSearchSettings settings =
        nav_search_settings(NavSearch{.initial_text = "jazz",
                                      .placeholder = "Stations",
                                      .value = value,
                                      .suggestions = SearchSuggestions([&](const std::string& t) {
                                          // Notes each text the suggestions are asked for, which
                                          // shows how often the function runs as well as with
                                          // what.
                                          asked.push_back(t);
                                          return t.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{t + " fm"};
                                      })});
    // The last argument is the list already worked out for "jazz". The function gives the same
    // "jazz fm" when the effects first run, so there is no difference to send.
    qev_reactive::with_owner(owner, [&] { install_nav_search(settings, nav, text, {"jazz fm"}); });
    qev_reactive::flush_effects();

    ASSERT_EQ(window_toolbar().size(), 1u);
    // A copy, because the item's action is needed again after the owner is disposed and the
    // toolbar's own entry has gone.
    const core_toolbar::NativeToolbarItem item = window_toolbar()[0];
    EXPECT_EQ(item.id, "qev.search");
    EXPECT_EQ(item.placement, 4);
    EXPECT_TRUE(item.enabled);
    const auto& field = std::get<core_toolbar::kinds::Search>(item.kind);
    EXPECT_EQ(field.text, "jazz");
    EXPECT_EQ(field.placeholder, "Stations");
    EXPECT_EQ(field.list, std::vector<std::string>{"jazz fm"});
    // The function is asked once for the starting text even though its list was handed in.
    EXPECT_EQ(asked, std::vector<std::string>{"jazz"});
    EXPECT_TRUE(fake.toolbar_updates.empty()) << "the same list and text are not sent again";

    // Typing reaches the signal and is not sent back; a value without text
    // is ignored.
    type(item.action, std::string("rock"));
    EXPECT_EQ(text.get_untracked(), "rock");
    // The argument is a bool where the entry expects a string, so the signal keeps "rock" and no
    // further suggestions go out.
    type(item.action, true);
    EXPECT_EQ(text.get_untracked(), "rock");
    // One update for two events, and it is the list: the entry already shows "rock" because the
    // user typed it there. Sending the text back would be an echo.
    EXPECT_EQ(fake.toolbar_updates, (std::vector<core_toolbar::ToolbarUpdate>{
                                        {"qev.search", updates::SearchList{{"rock fm"}}}}));
    fake.toolbar_updates.clear();

    // The application's text is shown; an empty suggestion list replaces the last.
    text.set("");
    qev_reactive::flush_effects();
    EXPECT_EQ(fake.toolbar_updates,
              (std::vector<core_toolbar::ToolbarUpdate>{{"qev.search", updates::SearchText{""}},
                                                        {"qev.search", updates::SearchList{{}}}}));
    // The starting value "Top" is not sent as a title; the first change of the signal is what
    // sends one.
    EXPECT_TRUE(sent_to("qev.nav").empty());
    value.set("Countries");
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_to("qev.nav"), std::vector<std::string>{"title=Countries"});

    // Takes the toolbar item and its action handler away together. The signals live on, so the
    // writes below test that no effect is left listening to them.
    qev_reactive::dispose_owner(owner);
    EXPECT_TRUE(core_toolbar::window_items(root).empty());
    EXPECT_FALSE(core_toolbar::action_handler(item.action));
    fake.toolbar_updates.clear();
    text.set("pop");
    value.set("Genres");
    qev_reactive::flush_effects();
    EXPECT_TRUE(fake.toolbar_updates.empty());
    // Still the one title from "Countries"; "Genres" came after the disposal.
    EXPECT_EQ(sent_to("qev.nav").size(), 1u);
}

TEST_F(NavSearchTest, InThePageTheNavigationNodeReportsTheText) {
    // Without header-bar toolbars the default placement resolves to 2, so no window item is made
    // and the text arrives as an event on the navigation node instead.
    answer = qev_core::tree::Capability::Unavailable;
    const auto text =
        qev_reactive::with_owner(page, [] { return Signal<std::string>::create(""); });
    const NavSearchSettings settings = nav_search_settings(NavSearch{});
    ASSERT_EQ(settings.placement, 2);
    qev_reactive::with_owner(page, [&] { install_nav_search(settings, nav, text, {}); });
    EXPECT_TRUE(window_toolbar().empty());
    post(nav, qev_core::tree::events::TextValue{"blues"});
    qev_core::tree::drain_events();
    EXPECT_EQ(text.get_untracked(), "blues");
    // The cell is shared between the settings held here and the installed search, so the typed
    // text shows up in it as well as in the signal.
    EXPECT_EQ(*settings.text->borrow(), "blues");
}

}  // namespace
}  // namespace pieces_test
