// Section entries, sidebar rows, page lookup and the stored selection.
#include "qev_pieces/nav_sections.hpp"

#include <gtest/gtest.h>

#include <map>

#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/nav_menu.hpp"
#include "support/memory_nav_store.hpp"
#include "qev_test/sections.hpp"
#include "support/piece_fixture.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_reactive::Signal;

// A boxed piece as a piece, for the fixture's build.
struct PieceBoxPiece {
    BoxedPiece piece;
    NodeId build(NodeId parent) && { return build_boxed(std::move(piece), parent); }
};

using qev_test::Section;

NavSectionEntry<Section> entry(std::string key, std::string label, PageConstructor page = {}) {
    NavSectionEntry<Section> e;
    e.section = Section{std::move(key)};
    e.label = TextSource(std::move(label));
    e.page = std::move(page);
    return e;
}

class NavSectionsTest : public PieceTest {
  protected:
    NavSectionsTest() { qev_core::nav::set_nav_store(store); }
    ~NavSectionsTest() override {
        qev_core::nav::set_nav_store(nullptr);
        qev_core::nav::set_launch_link(std::nullopt);
        qev_core::nav::set_route_observer(std::nullopt);
    }
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(NavSectionsTest, RowsAndPagesFollowTheEntries) {
    int first_built = 0;
    int second_built = 0;
    const auto label = Signal<std::string>::create("Browse");
    auto browse = entry("browse", "", [&] { return ++first_built, box(qev_pieces::detail::EmptyPage{}); });
    browse.label = TextSource(label);
    std::vector<NavEntry<Section>> entries{
        browse,
        NavProvider<Section>([] { return std::vector<NavSectionEntry<Section>>{}; }),
        NavProvider<Section>([] { return std::vector{entry("settings", "Settings")}; }),
        entry("browse", "Browse again", [&] { return ++second_built, box(qev_pieces::detail::EmptyPage{}); }),
    };
    const NavRows<Section> rows = collect_entries(entries);
    ASSERT_EQ(rows.size(), 3u);  // both browse rows, the provided settings row
    EXPECT_EQ(rows.labels, (std::vector<std::string>{"Browse", "Settings", "Browse again"}));

    const NavPages<Section> pages = NavPages<Section>::from_entries(entries);
    build(PieceBoxPiece{pages.page_for(Section{"browse"})});
    EXPECT_EQ(first_built, 0);
    EXPECT_EQ(second_built, 1);  // the later entry's page
    const std::size_t before = children_of(root).size();
    build(PieceBoxPiece{pages.page_for(Section{"settings"})});  // no fallback: an empty page
    EXPECT_EQ(children_of(root).size(), before + 1);
    EXPECT_EQ(label_source(entries, "browse")->get(), "Browse");
    EXPECT_FALSE(label_source(entries, "settings"));  // provided entries have no label source
}

TEST_F(NavSectionsTest, ARowMenuWithAnotherActionIsAChange) {
    auto a = entry("browse", "Browse");
    a.row_menu.push_back(MenuItem("Play"));
    a.row_menu.back().action = ItemAction([] {});
    auto b = a;
    NavRows<Section> first, same, changed;
    first.push(a);
    same.push(b);  // a copy shares the action
    b.row_menu.back().action = ItemAction([] {});
    changed.push(b);
    EXPECT_TRUE(same_rows(first, same));
    EXPECT_FALSE(same_rows(first, changed));
}

TEST_F(NavSectionsTest, TheStoredSectionIsRestoredOnlyWhenItIsARow) {
    const auto selection = Signal<Section>::create(Section{"browse"});
    const std::vector<Section> sections{{"browse"}, {"search"}, {"library"}};
    struct Case {
        std::optional<std::string> stored;
        std::string expected;
    } cases[] = {{"library", "library"}, {"settings", "browse"}, {"nonsense", "browse"}, {{}, "browse"}};
    for (const Case& c : cases) {
        selection.set(Section{"browse"});
        store->values.clear();
        if (c.stored) store->values["app.section"] = *c.stored;
        restore_selection("app.section", sections, selection);
        EXPECT_EQ(selection.get_untracked().key(), c.expected) << c.stored.value_or("none");
    }
}

TEST_F(NavSectionsTest, TheSelectionIsStoredAtOnceAndOnEachChange) {
    const auto selection = Signal<Section>::create(Section{"search"});
    qev_reactive::with_owner(page, [&] { persist_selection("app.section", selection); });
    EXPECT_EQ(store->writes, (std::vector<std::string>{"search"}));
    selection.set(Section{"library"});
    qev_reactive::flush_effects();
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
        store->values = {{"app.section", "library"}};
        store->writes.clear();
        qev_core::nav::set_launch_link(c.deep_link ? std::optional<std::string>("search") : std::nullopt);
        const auto selection = Signal<Section>::create(Section{"browse"});
        const OwnerKey owner = qev_reactive::create_child_owner_of(page);
        qev_reactive::with_owner(owner, [&] {
            keep_selection("app.section", std::vector<Section>{{"browse"}, {"library"}}, selection);
        });
        EXPECT_EQ(selection.get_untracked().key(), c.expected) << c.deep_link;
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
    qev_core::nav::set_route_observer(qev_core::nav::RouteObserver(
        [&](const std::string& route, const std::optional<std::string>& label) {
            heard.push_back(route + "|" + label.value_or("-") + "|" + selection.get_untracked().key());
        }));
    qev_reactive::create_effect(qev::SharedFn<void()>([&] {
        heard.push_back("selection=" + selection.get().key());
    }));
    heard.clear();
    NavMenu<Section> menu{rows,
                          std::make_shared<qev::BorrowCell<NodeId>>("menu node"),
                          std::make_shared<qev::BorrowCell<std::vector<Section>>>("sections", rows.sections),
                          std::make_shared<qev::BorrowCell<std::vector<std::optional<std::string>>>>(
                              "titles", std::vector<std::optional<std::string>>(rows.labels.begin(),
                                                                                 rows.labels.end())),
                          selection};
    const auto node_cell = menu.menu_node;
    const NodeId node = build(std::move(menu));
    EXPECT_EQ(kind_of(node), "qev.nav_menu");
    EXPECT_EQ(*node_cell->borrow(), node);
    struct Case {
        int64_t index;
        std::vector<std::string> heard;
    } cases[] = {
        {1, {"search|Search|browse", "selection=search"}},  // reported before the write
        {1, {}},                                           // the selected row again: nobody hears
        {2, {"library|-|search", "selection=library"}},     // an empty title is no label
        {3, {}},                                           // beyond the rows
        {-1, {}},
    };
    for (const Case& c : cases) {
        post(node, qev_core::tree::events::Selected{c.index});
        qev_core::tree::drain_events();
        qev_reactive::flush_effects();
        EXPECT_EQ(heard, c.heard) << c.index;
        heard.clear();
    }
}

}  // namespace
}  // namespace pieces_test
