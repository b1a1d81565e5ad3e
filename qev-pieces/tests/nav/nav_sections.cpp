// Section entries, sidebar rows, page lookup and the stored selection.
#include "qev_pieces/nav_sections.hpp"

#include <gtest/gtest.h>

#include <map>

#include "qev_core/menu/actions.hpp"
#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/nav_menu.hpp"
#include "qev_pieces_test/memory_nav_store.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_test/sections.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_reactive::Signal;

// A boxed piece as a piece, for the fixture's build.
struct PieceBoxPiece {
    Piece piece;
    // Callable on an rvalue alone, since building moves the boxed piece out and leaves nothing to
    // build a second time.
    NodeId build(NodeId parent) && { return std::move(piece).build(parent); }
};

using qev_test::Section;

// Without a page argument the entry carries an empty constructor, which the tests use for sections
// that have a row but no page of their own.
NavSectionEntry<Section> entry(std::string key, std::string label, PageConstructor page = {}) {
    NavSectionEntry<Section> e;
    e.section = Section{std::move(key)};
    e.label = TextSource(std::move(label));
    e.page = std::move(page);
    return e;
}

class NavSectionsTest : public PieceTest {
  protected:
    // The store is a process-wide setting. The member is already constructed when this body runs,
    // so the pointer handed over is a live one.
    NavSectionsTest() { qev_core::nav::set_nav_store(store); }
    // Takes back each process-wide setting the tests may have made, including the launch link and
    // the route observer, so that no callback into a finished test remains.
    ~NavSectionsTest() override {
        qev_core::nav::set_nav_store(nullptr);
        qev_core::nav::set_launch_link(std::nullopt);
        qev_core::nav::set_route_observer(std::nullopt);
    }
    // Shared with the navigation code, which lets a test prepare the stored values and read back
    // the writes in order.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(NavSectionsTest, RowsAndPagesFollowTheEntries) {
    int first_built = 0;
    int second_built = 0;
    const auto label = Signal<std::string>::create("Browse");
    // The comma expression counts the call and then yields the piece, so the counter tells whether
    // this page was built.
    auto browse =
        entry("browse", "", [&] { return ++first_built, Piece(qev_pieces::detail::EmptyPage{}); });
    // Replaces the fixed text by a signal's, which the helper cannot make.
    browse.label = TextSource(label);
    // The key "browse" appears twice on purpose, with a provider that yields nothing and one that
    // yields a row between the two.
    std::vector<NavEntry<Section>> entries{
        browse,
        NavProvider<Section>([] { return std::vector<NavSectionEntry<Section>>{}; }),
        NavProvider<Section>([] { return std::vector{entry("settings", "Settings")}; }),
        entry("browse", "Browse again",
              [&] { return ++second_built, Piece(qev_pieces::detail::EmptyPage{}); }),
    };
    const NavRows<Section> rows = collect_entries(entries);
    ASSERT_EQ(rows.size(), 3u);  // both browse rows, the provided settings row
    EXPECT_EQ(rows.labels, (std::vector<std::string>{"Browse", "Settings", "Browse again"}));

    // Rows keep both entries of a repeated key, but pages are looked up by key and the last one
    // given wins.
    const NavPages<Section> pages = NavPages<Section>::from_entries(entries);
    build(PieceBoxPiece{pages.page_for(Section{"browse"})});
    EXPECT_EQ(first_built, 0);
    EXPECT_EQ(second_built, 1);  // the later entry's page
    const std::size_t before = children_of(root).size();
    build(PieceBoxPiece{pages.page_for(Section{"settings"})});  // no fallback: an empty page
    EXPECT_EQ(children_of(root).size(), before + 1);
    // The label lookup goes the other way from the page lookup: for the repeated key it finds the
    // first entry, "Browse" and not "Browse again".
    EXPECT_EQ(label_source(entries, "browse")->get(), "Browse");
    EXPECT_FALSE(label_source(entries, "settings"));  // provided entries have no label source
}

TEST_F(NavSectionsTest, ARowMenuWithAnotherActionIsAChange) {
    // Labels alone cannot tell two menus apart: a row whose menu looks the same but does something
    // else has to be sent again, or the old action would stay behind it.
    auto a = entry("browse", "Browse");
    a.row_menu.push_back(MenuItem("Play"));
    a.row_menu.back().action = ItemAction([] {});
    // Copied before the action is replaced, so at first both entries refer to one and the same
    // action.
    auto b = a;
    NavRows<Section> first, same, changed;
    first.push(a);
    same.push(b);  // a copy shares the action
    // An equally empty function, yet a new action object. The label stays "Play", so the action's
    // identity is the one difference.
    b.row_menu.back().action = ItemAction([] {});
    changed.push(b);
    EXPECT_TRUE(same_rows(first, same));
    EXPECT_FALSE(same_rows(first, changed));
}

TEST_F(NavSectionsTest, EveryColumnOfARowCountsAsAChange) {
    // Every optional column is filled in, so that each change below can alter or clear a value
    // that is really there.
    auto full = entry("browse", "Browse");
    full.icon = "compass";
    full.tint = Rgba{0.2, 0.5, 0.9, 1};
    full.badge = TextSource("3");
    full.secondary = "Top stations";
    full.header = TextSource("Listen");
    full.accessory = std::make_shared<const qev::AnyValue>(qev::AnyValue::of(7));
    full.row_menu.push_back(MenuItem("Play"));
    NavRows<Section> rows;
    rows.push(full);
    EXPECT_EQ(rows.icons, std::vector<std::optional<std::string>>{"compass"});
    EXPECT_EQ(rows.tints, (std::vector<std::optional<Rgba>>{Rgba{0.2, 0.5, 0.9, 1}}));
    EXPECT_EQ(rows.badges, std::vector<std::optional<std::string>>{"3"});
    EXPECT_EQ(rows.secondary, std::vector<std::optional<std::string>>{"Top stations"});
    EXPECT_EQ(rows.headers, std::vector<std::optional<std::string>>{"Listen"});
    // The row holds the very pointer of the entry, not a copy of the value behind it.
    EXPECT_EQ(rows.accessories[0], full.accessory);
    ASSERT_EQ(rows.menus.size(), 1u);
    EXPECT_EQ(rows.menus[0][0].label, "Play");
    NavRows<Section> plain;
    plain.push(entry("browse", "Browse"));
    EXPECT_EQ(plain.icons, std::vector<std::optional<std::string>>{std::nullopt});  // no icon name

    using Change = void (*)(NavSectionEntry<Section>&);
    // One name and one change per case. The lambdas capture nothing, which is what lets them
    // convert to the plain function pointer type.
    const struct {
        const char* what;
        Change change;
    } changes[] = {
        {"section", [](auto& e) { e.section = Section{"search"}; }},
        {"label", [](auto& e) { e.label = TextSource("Explore"); }},
        {"icon", [](auto& e) { e.icon = "globe"; }},
        {"badge", [](auto& e) { e.badge = TextSource("4"); }},
        {"no badge", [](auto& e) { e.badge.reset(); }},
        {"secondary", [](auto& e) { e.secondary.reset(); }},
        {"accessory",
         [](auto& e) {
             // The value is 7 again but in a new allocation. The type-erased value is compared by
             // pointer, so this counts as a change.
             e.accessory = std::make_shared<const qev::AnyValue>(qev::AnyValue::of(7));
         }},
        {"header", [](auto& e) { e.header = TextSource("Music"); }},
        {"tint",
         [](auto& e) {
             // Differs from the full entry in the last component alone, 0.5 against 1.
             e.tint = Rgba{0.2, 0.5, 0.9, 0.5};
         }},
        {"menu label", [](auto& e) { e.row_menu[0].label = "Pause"; }},
        {"menu length", [](auto& e) { e.row_menu.push_back(MenuItem::separator()); }},
    };
    for (const auto& c : changes) {
        // A fresh copy for each case keeps the changes from adding up, so a failure names exactly
        // the column that went unnoticed.
        auto changed = full;
        c.change(changed);
        NavRows<Section> other;
        other.push(changed);
        EXPECT_FALSE(same_rows(rows, other)) << c.what;
    }
    NavRows<Section> again;
    again.push(full);
    EXPECT_TRUE(same_rows(rows, again));
    // Two rows against one: the rows match in content, but the number of rows counts too.
    again.push(full);
    EXPECT_FALSE(same_rows(rows, again)) << "another row";
}

TEST_F(NavSectionsTest, BadgesLabelsAndHeadersAreFollowedByTheEffectComputingTheRows) {
    const auto badge = Signal<std::string>::create("1");
    const auto header = Signal<std::string>::create("Listen");
    auto e = entry("browse", "Browse");
    e.badge = TextSource(badge);
    e.header = TextSource(header);
    // The vector holds a copy of the entry, but the copied text sources still refer to the same
    // signals, so later writes reach it.
    const std::vector<NavEntry<Section>> entries{e};
    std::vector<std::string> seen;
    qev_reactive::with_owner(page, [&] {
        // The effect reads no signal itself. It depends on both because collecting the rows reads
        // them inside its run, and that is what makes it run again when either is set.
        qev_reactive::create_effect(qev::SharedFn<void()>([&] {
            const NavRows<Section> rows = collect_entries(entries);
            seen.push_back(rows.badges[0].value_or("-") + "|" + rows.headers[0].value_or("-"));
        }));
    });
    badge.set("2");
    // Flushed after each write, so that each run shows one change: "1|Listen" from creation, then
    // the badge, then the header.
    qev_reactive::flush_effects();
    header.set("Music");
    qev_reactive::flush_effects();
    EXPECT_EQ(seen, (std::vector<std::string>{"1|Listen", "2|Listen", "2|Music"}));
}

TEST_F(NavSectionsTest, TheMenuHandsTheToolkitEveryColumnAndItsRowMenusAct) {
    // A copy of the menu's properties in plain types, since the row menus travel type-erased and
    // have to be unpacked before they can be compared.
    struct Shown {
        std::optional<uint32_t> selected;
        std::vector<std::string> titles;
        std::vector<std::optional<std::string>> headers, images, badges, secondary;
        std::vector<std::optional<Rgba>> tints;
        std::vector<std::vector<qev_core::menu::MenuEntry>> menus;
        // Tells "no menus were sent" from "menus were sent and are empty", which the vector alone
        // would not.
        bool has_menus = false;
    };
    // Fills the struct by position, so the order here must follow the order of its fields: section
    // titles go to headers and leading images to images.
    auto picture = [](const qev_spec::NavMenuProps& p) {
        Shown s{p.selected, p.titles,    p.section_titles, p.leading_images,
                p.badges,   p.secondary, p.leading_tints};
        // The type test fails when no menus are carried, and then both menu fields keep their
        // defaults.
        if (const auto* m = p.menus.get_if<std::vector<std::vector<qev_core::menu::MenuEntry>>>())
            s.menus = *m, s.has_menus = true;
        return s;
    };
    // Static, so that the two readers below can use it without capturing anything; the plus sign
    // turns the lambda into a function pointer.
    static Shown (*to_picture)(const qev_spec::NavMenuProps&) = +picture;
    props_readers.push_back([](qev::AnyRef p, std::any& out) {
        const auto* props = p.get_if<qev_spec::NavMenuProps>();
        return props != nullptr && (out = to_picture(*props), true);
    });
    static std::vector<Shown>* updates = nullptr;
    std::vector<Shown> received;
    // Static for the same reason, and pointed at this test's own vector before any update can be
    // read.
    updates = &received;
    // A set of rows is recorded twice: in full in the vector for the column checks, and as a short
    // text such as "rows selected=0" for the order of what was sent.
    update_readers.push_back([](qev::AnyRef u, std::string& out) {
        const auto* update = u.get_if<qev_spec::NavMenuUpdate>();
        if (update == nullptr) return false;
        if (const auto* rows = std::get_if<qev_spec::nav_menu_update::Rows>(update)) {
            updates->push_back(to_picture(rows->columns));
            out = "rows selected=" + (rows->selected ? std::to_string(*rows->selected) : "-");
        }
        return true;
    });

    int played = 0;
    auto browse = entry("browse", "Browse");
    browse.icon = "compass";
    browse.tint = Rgba{0.23, 0.51, 0.96, 1};
    browse.header = TextSource("Listen");
    browse.badge = TextSource("12");
    // One item with an action of the application's and one standard command, because the two are
    // treated differently when the rows are replaced.
    browse.row_menu = {MenuItem("Play all").on_select([&] { ++played; }),
                       MenuItem::standard(MenuRole::Copy)};
    auto library = entry("library", "Library");
    library.secondary = "On this computer";
    const NavRows<Section> rows = collect_entries(std::vector<NavEntry<Section>>{browse, library});
    const auto selection = Signal<Section>::create(Section{"library"});
    // The menu gets an owner of its own so that the end of the test can dispose it without the
    // page.
    const OwnerKey owner = qev_reactive::create_child_owner_of(page);
    const NodeId node = qev_reactive::with_owner(owner, [&] {
        // The three cells stay null here; this test picks no row.
        return NavMenu<Section>{rows, nullptr, nullptr, nullptr, selection}.build(root);
    });
    const Shown built_with = props_of<Shown>(node);
    // Worked out from the selection: "library" is the second of the two rows, so its index is 1.
    EXPECT_EQ(built_with.selected, 1u);
    EXPECT_EQ(built_with.titles, (std::vector<std::string>{"Browse", "Library"}));
    // A row without a value still takes its place as an empty one, which keeps every column
    // aligned with the titles by index.
    EXPECT_EQ(built_with.headers,
              (std::vector<std::optional<std::string>>{"Listen", std::nullopt}));
    EXPECT_EQ(built_with.images,
              (std::vector<std::optional<std::string>>{"compass", std::nullopt}));
    EXPECT_EQ(built_with.tints,
              (std::vector<std::optional<Rgba>>{Rgba{0.23, 0.51, 0.96, 1}, std::nullopt}));
    EXPECT_EQ(built_with.badges, (std::vector<std::optional<std::string>>{"12", std::nullopt}));
    EXPECT_EQ(built_with.secondary,
              (std::vector<std::optional<std::string>>{std::nullopt, "On this computer"}));
    ASSERT_TRUE(built_with.has_menus);
    // One list per row, again by index; the library row has an empty one.
    ASSERT_EQ(built_with.menus.size(), 2u);
    EXPECT_TRUE(built_with.menus[1].empty());
    ASSERT_EQ(built_with.menus[0].size(), 2u);
    // References into the copy taken at build time, so the action numbers stay readable after the
    // rows have been replaced.
    const auto& play = std::get<qev_core::menu::Item>(built_with.menus[0][0].value);
    const auto& copy = std::get<qev_core::menu::Item>(built_with.menus[0][1].value);
    EXPECT_EQ(play.label, "Play all");
    EXPECT_EQ(copy.role, MenuRole::Copy);
    // Needed before the drain below, which hands the menu event to the function the item was
    // given.
    qev_core::menu::install_pump_dispatch();
    post(node, qev_core::tree::events::MenuAction{play.action});
    qev_core::tree::drain_events();
    EXPECT_EQ(played, 1);

    // New rows: sent whole, and the old row menu's action goes with them;
    // the standard command stays.
    auto renamed = browse;
    renamed.label = TextSource("Explore");
    renamed.row_menu = {MenuItem("Shuffle").on_select([] {})};
    // The key gives the selected row: "browse" is row 0 of the new single row.
    update_nav_menu_rows(node, collect_entries(std::vector<NavEntry<Section>>{renamed}), "browse");
    EXPECT_EQ(sent_to("qev.nav_menu"), std::vector<std::string>{"rows selected=0"});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].titles, std::vector<std::string>{"Explore"});
    EXPECT_FALSE(qev_core::menu::has_action(play.action));
    EXPECT_TRUE(qev_core::menu::has_action(copy.action));
    // The new rows bring a new action number, readable only from the update that carried it.
    const uint64_t shuffle = std::get<qev_core::menu::Item>(received[0].menus[0][0].value).action;
    EXPECT_TRUE(qev_core::menu::has_action(shuffle));
    // Rows without menus carry none; the menu's owner takes the last ones.
    update_nav_menu_rows(
        node, collect_entries(std::vector<NavEntry<Section>>{entry("browse", "B")}), "x");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[1].has_menus);
    EXPECT_FALSE(received[1].selected);
    EXPECT_FALSE(qev_core::menu::has_action(shuffle));
    // Sent once more so that the menu holds a live action when its owner is disposed; the third
    // update carries its number.
    update_nav_menu_rows(node, collect_entries(std::vector<NavEntry<Section>>{renamed}), "browse");
    const uint64_t again = std::get<qev_core::menu::Item>(received[2].menus[0][0].value).action;
    qev_reactive::dispose_owner(owner);
    EXPECT_FALSE(qev_core::menu::has_action(again));
    // Undoes the dispatch installed above, which this fixture's destructor leaves alone.
    qev_core::tree::pump_services() = qev_core::tree::PumpServices{};
}

TEST_F(NavSectionsTest, TheStoredSectionIsRestoredOnlyWhenItIsARow) {
    const auto selection = Signal<Section>::create(Section{"browse"});
    const std::vector<Section> sections{{"browse"}, {"search"}, {"library"}};
    // Of the stored keys just "library" is among the three sections. "settings" and "nonsense" are
    // not, and together with the case of nothing stored they leave the selection at "browse".
    struct Case {
        std::optional<std::string> stored;
        std::string expected;
    } cases[] = {
        {"library", "library"}, {"settings", "browse"}, {"nonsense", "browse"}, {{}, "browse"}};
    for (const Case& c : cases) {
        // Back to the start for each case, otherwise the restored "library" would still be
        // selected in the next one.
        selection.set(Section{"browse"});
        store->values.clear();
        // For the last case the key stays absent, which is not the same as storing an empty text.
        if (c.stored) store->values["app.section"] = *c.stored;
        restore_selection("app.section", sections, selection);
        EXPECT_EQ(selection.get_untracked().key(), c.expected) << c.stored.value_or("none");
    }
}

TEST_F(NavSectionsTest, TheSelectionIsStoredAtOnceAndOnEachChange) {
    const auto selection = Signal<Section>::create(Section{"search"});
    // The current section is written during this call, before any change or flush.
    qev_reactive::with_owner(page, [&] { persist_selection("app.section", selection); });
    EXPECT_EQ(store->writes, (std::vector<std::string>{"search"}));
    selection.set(Section{"library"});
    qev_reactive::flush_effects();
    // Setting the section already stored adds no write, so the list ends with two.
    selection.set(Section{"library"});
    qev_reactive::flush_effects();
    EXPECT_EQ(store->writes, (std::vector<std::string>{"search", "library"}));
}

TEST_F(NavSectionsTest, APendingDeepLinkSkipsTheRestoreButTheSelectionIsStillStored) {
    struct Case {
        bool deep_link;
        std::string expected;
    } cases[] = {{false, "library"}, {true, "browse"}};
    for (const Case& c : cases) {
        // The first case's write is in the store as well, so both the values and the list of
        // writes start over.
        store->values = {{"app.section", "library"}};
        store->writes.clear();
        qev_core::nav::set_launch_link(c.deep_link ? std::optional<std::string>("search")
                                                   : std::nullopt);
        const auto selection = Signal<Section>::create(Section{"browse"});
        // An owner per case, disposed at the end of the loop, so that the first case's selection
        // is no longer stored while the second runs.
        const OwnerKey owner = qev_reactive::create_child_owner_of(page);
        qev_reactive::with_owner(owner, [&] {
            // Restoring comes before storing. Without a link "library" is restored and is the one
            // write; were storing first, "browse" would be written too and replace the saved key.
            keep_selection("app.section", std::vector<Section>{{"browse"}, {"library"}}, selection);
        });
        EXPECT_EQ(selection.get_untracked().key(), c.expected) << c.deep_link;
        // With a link pending the initial "browse" is written over the saved "library": the link
        // stops the restore, not the storing.
        EXPECT_EQ(store->writes, std::vector<std::string>{c.expected}) << c.deep_link;
        qev_reactive::dispose_owner(owner);
    }
}

TEST_F(NavSectionsTest, PickingARowReportsTheRouteThenWritesTheSelection) {
    std::vector<NavEntry<Section>> entries{entry("browse", "Browse"), entry("search", "Search"),
                                           entry("library", "")};
    const NavRows<Section> rows = collect_entries(entries);
    const auto selection = Signal<Section>::create(Section{"browse"});
    std::vector<std::string> heard;
    // The third part notes the selection at the moment of the report. It shows the old section,
    // which proves that the observer hears before the signal is written.
    qev_core::nav::set_route_observer(qev_core::nav::RouteObserver(
        [&](const std::string& route, const std::optional<std::string>& label) {
            heard.push_back(route + "|" + label.value_or("-") + "|" +
                            selection.get_untracked().key());
        }));
    qev_reactive::create_effect(
        qev::SharedFn<void()>([&] { heard.push_back("selection=" + selection.get().key()); }));
    // Drops what the effect noted when it first ran at its creation, so the cases start from an
    // empty list.
    heard.clear();
    // Here the cells are real: picking maps an index to a section and a title through them, and
    // the build puts the node into the first.
    NavMenu<Section> menu{
        rows, std::make_shared<qev::BorrowCell<NodeId>>("menu node"),
        std::make_shared<qev::BorrowCell<std::vector<Section>>>("sections", rows.sections),
        std::make_shared<qev::BorrowCell<std::vector<std::optional<std::string>>>>(
            "titles",
            std::vector<std::optional<std::string>>(rows.labels.begin(), rows.labels.end())),
        selection};
    // Kept before the menu is moved into the build, since the test can reach the cell no other way
    // afterwards.
    const auto node_cell = menu.menu_node;
    const NodeId node = build(std::move(menu));
    EXPECT_EQ(kind_of(node), "qev.nav_menu");
    EXPECT_EQ(*node_cell->borrow(), node);
    // The cases run in order on one selection. Index 1 moves it from browse to search, so picking
    // 1 again is no change, and picking 2 then reports "search" as the section being left.
    struct Case {
        int64_t index;
        std::vector<std::string> heard;
    } cases[] = {
        {1, {"search|Search|browse", "selection=search"}},  // reported before the write
        {1, {}},                                            // the selected row again: nobody hears
        {2, {"library|-|search", "selection=library"}},     // an empty title is no label
        {3, {}},                                            // beyond the rows
        {-1, {}},
    };
    for (const Case& c : cases) {
        // The event queues the pick, the drain makes the report and writes the signal, and the
        // flush runs the effect that notes the new selection.
        post(node, qev_core::tree::events::Selected{c.index});
        qev_core::tree::drain_events();
        qev_reactive::flush_effects();
        EXPECT_EQ(heard, c.heard) << c.index;
        heard.clear();
    }
}

}  // namespace
}  // namespace pieces_test
