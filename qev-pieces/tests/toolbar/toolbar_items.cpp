// Toolbar items of pages and windows as the header bar receives them: shown
// with their page and gone with it, toggles and segments bound both ways,
// closure lists converted again when their inputs or the locale change, and
// the sidebar toggle.
#include "qev_pieces/toolbar_items.hpp"

#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_l10n/state.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_test/shell_state.hpp"

namespace pieces_test {
namespace {

using qev_pieces::ToolbarItem;
using qev_pieces::ToolbarItems;
using qev_pieces::ToolbarPlacement;
using qev_reactive::Signal;
namespace core_toolbar = qev_core::toolbar;
namespace kinds = core_toolbar::kinds;
namespace updates = core_toolbar::updates;

// Pieces are built under owners below `page`, `shown` reads back the window's bar, and `act` posts
// an event as if the user had used an item. Toolbar, menus, locale and pump services outlive a
// single test, so the fixture sets them up and puts them back each time.
class ToolbarItemsTest : public PieceTest {
  protected:
    ToolbarItemsTest() {
        qev_test::reset_menus_and_toolbars();
        qev_core::menu::install_pump_dispatch();
        qev_pieces::install_toolbar_registrar();
        qev_l10n::set_locale("en");
    }
    ~ToolbarItemsTest() override {
        // The page goes first, while the services and the toolbar state its items were built
        // against are still in place for their cleanups.
        qev_reactive::dispose_owner(page);
        // Assigning through the returned reference replaces the whole set of services, so no hook
        // installed here reaches the next test.
        qev_core::tree::pump_services() = qev_core::tree::PumpServices{};
        qev_l10n::set_locale("en");
        qev_test::reset_menus_and_toolbars();
    }

    std::vector<std::string> shown_ids() {
        std::vector<std::string> ids;
        for (const auto& item : shown()) ids.push_back(item.id);
        return ids;
    }
    std::vector<core_toolbar::NativeToolbarItem> shown() { return window_toolbar(); }
    // The type of the argument has to suit the item: a bool for a toggle, a `uint64_t` index for a
    // segmented control.
    void act(uint64_t action, core_toolbar::ToolbarActionArg arg) {
        qev_core::tree::post_event(NodeId::first_root_target,
                                   qev_core::tree::events::ToolbarAction{std::move(arg), action});
    }
    // Builds a label carrying the items under its own child of the page owner.
    OwnerKey build_with(ToolbarItems items) {
        // A child owner lets a test dispose of this one piece alone, while disposing of the page
        // still takes it along.
        const OwnerKey owner =
            qev_reactive::with_owner(page, [] { return qev_reactive::create_child_owner(); });
        qev_reactive::with_owner(owner, [&] {
            qev_pieces::Label("x").toolbar(qev_pieces::toolbar_items(std::move(items))).build(root);
        });
        return owner;
    }
};

// One item is built outside any scope and always shows; the other is built inside a scope whose
// predicate reads `on_screen`, and shows only while that is true.
TEST_F(ToolbarItemsTest, APagesItemsShowWithThePageAndGoWithIt) {
    build_with(std::vector<ToolbarItem>{
        ToolbarItem::text("status", "Ready").placed(ToolbarPlacement::Start)});
    const Signal<bool> on_screen =
        qev_reactive::with_owner(page, [] { return Signal<bool>::create(false); });
    const NodeId page_node =
        qev_core::tree::mount_leaf(root, qev_spec::PieceKind::Container, {}, {});
    OwnerKey page_owner{};
    // The scope covers what is built while the closure runs, so the page has to be built inside it
    // for its items to come under the predicate.
    core_toolbar::with_scope(
        page_node, root, 0, core_toolbar::ScopePredicate([on_screen] { return on_screen.get(); }),
        [&] {
            page_owner = build_with(
                std::vector<ToolbarItem>{ToolbarItem::button("play", "Play").on_press([] {})});
        });
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"status"}));
    on_screen.set(true);
    qev_reactive::flush_effects();
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"status", "play"}));
    // Kept now, because the item is gone from the bar by the time its handler is looked up.
    const uint64_t play = shown()[1].action;
    EXPECT_EQ(shown()[1].label, "Play");

    qev_reactive::dispose_owner(page_owner);
    // `on_screen` is still true here, so the item leaves because its owner was disposed and not
    // because the predicate hid it.
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"status"}));
    EXPECT_FALSE(qev_core::menu::has_action(play)) << "the page's handler left with it";
}

// A user's change writes the signal and then runs the action; a program's write only sends an
// update to the bar. Neither may set off the other.
TEST_F(ToolbarItemsTest, AToggleFollowsItsSignalBothWaysWithoutEcho) {
    const Signal<bool> repeat =
        qev_reactive::with_owner(page, [] { return Signal<bool>::create(false); });
    std::vector<bool> seen_by_action;
    build_with(std::vector<ToolbarItem>{
        ToolbarItem::toggle("repeat", "Repeat", repeat).on_press([&, repeat] {
            seen_by_action.push_back(repeat.get_untracked());
        })});
    ASSERT_EQ(shown().size(), 1u);
    const uint64_t action = shown()[0].action;
    int posted = 0;
    // Counts every event that passes, so the single one posted by `act` must leave the count at 1.
    qev_core::tree::set_event_observer(
        [&](uint64_t, const qev_core::tree::NodeEvent&) { ++posted; });

    act(action, true);
    EXPECT_TRUE(repeat.get_untracked());
    // The action read the signal as it ran and saw true, so it can rely on the new state.
    EXPECT_EQ(seen_by_action, (std::vector<bool>{true})) << "the signal is written first";
    EXPECT_EQ(posted, 1) << "nothing comes back as a new event";

    repeat.set(false);
    qev_reactive::flush_effects();
    ASSERT_FALSE(fake.toolbar_updates.empty());
    EXPECT_EQ(fake.toolbar_updates.back(),
              (core_toolbar::ToolbarUpdate{"repeat", updates::ToggleActive{false}}));
    // The stored item has to change along with the bar, or a later install would show the old
    // state.
    EXPECT_FALSE(std::get<kinds::Toggle>(core_toolbar::items()[0].kind).active);
    EXPECT_EQ(seen_by_action.size(), 1u) << "a program write runs no action";
    EXPECT_TRUE(fake.calls("install_toolbar").size() == 1u) << "state changes update in place";
    // The observer holds a reference to `posted`, so it must be removed before the test returns.
    qev_core::tree::set_event_observer(std::nullopt);
}

// With three segments the highest index is 2, so the starting value of 7 and the later 9 both
// select 2.
TEST_F(ToolbarItemsTest, ASegmentedSelectionStaysInsideItsSegments) {
    const Signal<uint64_t> chosen =
        qev_reactive::with_owner(page, [] { return Signal<uint64_t>::create(7); });
    build_with(std::vector<ToolbarItem>{
        ToolbarItem::segmented("view", {{"List", {}}, {"Grid", {}}, {"Cards", {}}}, chosen)});
    const auto segmented = std::get<kinds::Segmented>(shown().at(0).kind);
    EXPECT_EQ(segmented.selected, 2u);
    // The limited index is already part of the item as first installed, so no correction follows
    // it.
    EXPECT_TRUE(fake.toolbar_updates.empty());

    act(shown()[0].action, uint64_t{1});
    EXPECT_EQ(chosen.get_untracked(), 1u);
    // The selection is at 1 by now, so 9 limited to 2 is a real change and has to be sent.
    chosen.set(9);
    qev_reactive::flush_effects();
    EXPECT_EQ(fake.toolbar_updates.back(),
              (core_toolbar::ToolbarUpdate{"view", updates::SegmentSelection{2}}));
}

// What reads a signal decides what is redone. The list closure reads `extra` and the locale, so
// either converts the whole list again; `enabled` is read only inside `enabled_if`, so it sends
// one update for one item.
TEST_F(ToolbarItemsTest, AClosureListFollowsItsInputsAndTheLocale) {
    const Signal<bool> extra =
        qev_reactive::with_owner(page, [] { return Signal<bool>::create(false); });
    const Signal<bool> enabled =
        qev_reactive::with_owner(page, [] { return Signal<bool>::create(true); });
    build_with(qev_pieces::ToolbarItemsFn([extra, enabled] {
        std::vector<ToolbarItem> items{
            ToolbarItem::button("side", qev_l10n::tr("qev-toggle-sidebar")).enabled_if([enabled] {
                return enabled.get();
            })};
        if (extra.get()) items.push_back(ToolbarItem::text("more", "More"));
        return items;
    }));
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"side"}));
    EXPECT_EQ(shown()[0].label, "Toggle Sidebar");

    extra.set(true);
    qev_reactive::flush_effects();
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"side", "more"}));

    // The label comes from `tr` inside the closure, so converting the list again is what
    // translates it.
    qev_l10n::set_locale("fr");
    qev_reactive::flush_effects();
    EXPECT_EQ(shown()[0].label, "Afficher ou masquer la barre latérale");

    // Only the latest conversion's binding is alive.
    fake.toolbar_updates.clear();
    // The list has been converted three times by now: at the start, for `extra` and for the
    // locale. A binding left over from an earlier conversion would add a second update, which
    // comparing the whole list would catch.
    enabled.set(false);
    qev_reactive::flush_effects();
    EXPECT_EQ(fake.toolbar_updates,
              (std::vector<core_toolbar::ToolbarUpdate>{{"side", updates::Sensitivity{false}}}));
}

// The items are added in an order unlike that of the bar, so the bar must sort them. The order
// does not follow the bytes: End is 0 but comes after Start with 2 and before AfterEnd with 3.
TEST_F(ToolbarItemsTest, NamedPlacementsCarryTheirBytesAndOrderTheBar) {
    std::vector<ToolbarItem> items;
    for (const auto& [id, where] :
         {std::pair{"end-edge", ToolbarPlacement::EndEdge},
          std::pair{"after-end", ToolbarPlacement::AfterEnd},
          std::pair{"end", ToolbarPlacement::End}, std::pair{"start", ToolbarPlacement::Start},
          std::pair{"start-edge", ToolbarPlacement::StartEdge}})
        items.push_back(ToolbarItem::text(id, "x").placed(where));
    build_with(std::move(items));
    std::vector<std::pair<std::string, int>> bar;
    for (const auto& item : shown()) bar.emplace_back(item.id, item.placement);
    EXPECT_EQ(bar,
              (std::vector<std::pair<std::string, int>>{
                  {"start-edge", 1}, {"start", 2}, {"end", 0}, {"after-end", 3}, {"end-edge", 4}}));
}

TEST_F(ToolbarItemsTest, TheSidebarToggleTogglesItsNavigation) {
    // A bare container is enough as the navigation, since only the call to toggle it is checked.
    const NodeId navigation =
        qev_core::tree::mount_leaf(root, qev_spec::PieceKind::Container, {}, {});
    build_with(std::vector<ToolbarItem>{qev_pieces::sidebar_toggle_item(navigation)});
    const auto item = shown().at(0);
    EXPECT_EQ(item.id, "qev.sidebar-toggle");
    EXPECT_EQ(item.label, "Toggle Sidebar");
    EXPECT_EQ(item.icon, qev_core::menu::MenuIcon(qev_core::menu::IconCode{20}));
    // The byte of the start edge, as in the test of the placements above.
    EXPECT_EQ(item.placement, 1);
    // Posted as a menu action, which carries the id and no argument: the item is a plain command
    // without a state to pass.
    qev_core::tree::post_event(NodeId::first_root_target,
                               qev_core::tree::events::MenuAction{item.action});
    EXPECT_EQ(fake.calls("toggle_sidebar").size(), 1u);
}

}  // namespace
}  // namespace pieces_test
