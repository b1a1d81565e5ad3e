// The split navigation built over the fake toolkit: its nodes, switching
// sections, gating in Stacked, and the section stack.
#include "qev_pieces/nav_split.hpp"

#include <gtest/gtest.h>

#include <map>

#include "qev/panic.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_pieces/nav_section_stack.hpp"
#include "qev_pieces_test/memory_nav_store.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/sections.hpp"

namespace pieces_test {
// An application's own enum of sections, keyed by two functions.
enum class Place { Home, Away };
}  // namespace pieces_test

// Has to stand before the first use of the split with this enum, since a specialisation must be
// declared before it would be instantiated. The two functions are inverses for both places.
template <>
struct qev_pieces::NavSectionKeys<pieces_test::Place> {
    static std::string key(pieces_test::Place place) {
        return place == pieces_test::Place::Home ? "home" : "away";
    }
    static std::optional<pieces_test::Place> from_key(const std::string& key) {
        if (key == "home") return pieces_test::Place::Home;
        if (key == "away") return pieces_test::Place::Away;
        // A text that names neither place gives no section, so the caller can tell a foreign key
        // from a real one.
        return std::nullopt;
    }
};

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_core::tree::Capability;
using qev_reactive::Signal;
using Log = std::vector<std::string>;

using qev_test::Section;

using qev_core::tree::NativeCapability;
using Answers = std::map<NativeCapability, uint8_t>;

// The toolkit's capability answers; the rest are available.
class AnsweringPasses : public qev_core::tree::BasicTreePasses {
  public:
    explicit AnsweringPasses(Answers answers) : answers_(std::move(answers)) {}
    Capability capability(NativeTree&, uint8_t index) override {
        // The map holds the exceptions. A capability it does not list gets 0, the value for
        // available; 1 means driven by the toolkit and 2 unavailable.
        auto it = answers_.find(static_cast<NativeCapability>(index));
        return static_cast<Capability>(it == answers_.end() ? 0 : it->second);
    }

  private:
    Answers answers_;
};

// What the desktop toolkit answers: split, tabs and gating available, no
// narrow tabs, a mode fixed at build.
const Answers kDesktop{{NativeCapability::NarrowTabs, 2}, {NativeCapability::LayoutAdaptation, 2}};
// One column only, gating driven by the toolkit.
const Answers kStackedGating{{NativeCapability::SplitNavigation, 2},
                             {NativeCapability::NarrowTabs, 2},
                             {NativeCapability::LayoutAdaptation, 2},
                             {NativeCapability::NavigationGating, 1}};

// Turns each update into one short text, so that a test can compare a whole sequence in order.
// False leaves the payload to other readers; a command with no text of its own reads "other".
bool read_nav(qev::AnyRef u, std::string& out) {
    namespace c = qev_spec::nav_command;
    if (const auto* m = u.get_if<qev_spec::NavMenuUpdate>()) {
        if (const auto* x = std::get_if<qev_spec::nav_menu_update::Select>(m))
            out = fmt::format("row={}", x->index);
        if (const auto* x = std::get_if<qev_spec::nav_menu_update::Rows>(m)) {
            // A selected value of -1 in the text stands for no row.
            out = fmt::format("rows={} selected={}", x->columns.titles.size(),
                              x->selected.value_or(-1));
            // The typed columns a row may carry beside its title.
            const qev_spec::NavMenuProps& c = x->columns;
            // A column may be shorter than the titles or have gaps, so both the length and the
            // value are checked. What is absent is left out of the text: a row 1 with just a badge
            // of 3 adds " badge1=3".
            for (std::size_t i = 0; i < c.titles.size(); ++i) {
                if (i < c.badges.size() && c.badges[i])
                    out += fmt::format(" badge{}={}", i, *c.badges[i]);
                if (i < c.section_titles.size() && c.section_titles[i])
                    out += fmt::format(" heading{}={}", i, *c.section_titles[i]);
                // Notes the row and not the colour.
                if (i < c.leading_tints.size() && c.leading_tints[i])
                    out += fmt::format(" tint{}", i);
                if (i < c.secondary.size() && c.secondary[i])
                    out += fmt::format(" secondary{}={}", i, *c.secondary[i]);
            }
        }
        return true;
    }
    const auto* command = u.get_if<qev_spec::NavCommand>();
    if (command == nullptr) return false;
    // A default that at most one of the tests below replaces, because a command holds one
    // alternative at a time.
    out = "other";
    if (std::holds_alternative<c::Pop>(*command)) out = "pop";
    if (const auto* x = std::get_if<c::Title>(command)) out = "nav-title=" + x->text;
    if (const auto* x = std::get_if<c::PageTitle>(command)) out = fmt::format("title={}", x->text);
    if (const auto* x = std::get_if<c::ShowPage>(command)) out = fmt::format("show={}", x->index);
    if (const auto* x = std::get_if<c::ContentVisible>(command))
        out = fmt::format("content={}", x->flag);
    if (const auto* x = std::get_if<c::Pushed>(command)) out = fmt::format("pushed={}", x->flag);
    if (const auto* x = std::get_if<c::SetMode>(command)) out = fmt::format("mode={}", x->mode);
    return true;
}

// The navigation node's properties the tests read.
struct NavProps {
    qev_spec::LayoutMode initial_mode;
    std::optional<double> content_width;
    std::string sidebar_title;
};

// The navigation's own properties are cut down to the three the tests compare, while a page's are
// copied whole for their place.
bool read_nav_props(qev::AnyRef p, std::any& out) {
    if (const auto* x = p.get_if<qev_spec::NavNodeProps>())
        return out = NavProps{x->initial_mode, x->content_width, x->sidebar_title}, true;
    if (const auto* x = p.get_if<qev_spec::NavPageProps>()) return out = *x, true;
    return false;
}

class NavSplitTest : public PieceTest {
  protected:
    // Runs on the desktop answers unless a derived fixture passes others. The answers must be
    // there before anything is built, since they decide which layout the split starts in.
    explicit NavSplitTest(const Answers& answers = kDesktop)
        : PieceTest(std::make_unique<AnsweringPasses>(answers)) {
        // Put at the front, so these readers come before any that are already in the lists.
        update_readers.insert(update_readers.begin(), &read_nav);
        props_readers.insert(props_readers.begin(), &read_nav_props);
    }
    // Clears the router, where a built split registers itself, so that a route in the next test
    // cannot reach this one.
    ~NavSplitTest() override { qev_core::nav::reset(); }

    // A page that notes its build.
    struct Probe {
        NavSplitTest* test;
        std::string name;
        NodeId build(NodeId parent) && {
            // Written into the same list as the toolkit's updates, which is what makes the order
            // between building a page and the commands around it visible.
            test->sent.push_back(Sent{"page", "build=" + name});
            return qev_pieces::detail::EmptyPage{}.build(parent);
        }
    };
    PageConstructor page(std::string name) {
        // Returns a fresh piece on every call, so a page built twice leaves two notes.
        return PageConstructor([this, name] { return Probe{this, name}; });
    }

    // The application's shape: four sections, a content column for the gated ones.
    NavSplit<Section> app_nav() {
        // The gate is true for every section but "playing". Those three go through the content
        // column; "playing" has the room to itself.
        return NavSplit<Section>(selection)
            .entry(Section{"browse"}, "Browse", "b", page("browse"))
            .entry(Section{"search"}, "Search", "s", page("search"))
            .entry(Section{"playing"}, "Now Playing", "p", page("playing"))
            .entry(Section{"library"}, "Library", "l", page("library"))
            .content_page(page("content"))
            .gate(NavSplit<Section>::Gate([](const Section& s) { return s.name != "playing"; }))
            .content_width(360.0)
            .sidebar_title("Radio");
    }

    // What the pages and the navigation were sent, in order, then forgotten.
    Log take() {
        // Picks out the notes of pages, navigation and menu, then clears the whole list, the kinds
        // it skipped included. Each call thus shows just what happened since the last one.
        Log out;
        for (const Sent& s : sent)
            if (s.kind == "page" || s.kind == "qev.nav" || s.kind == "qev.nav_menu")
                out.push_back(s.what);
        sent.clear();
        return out;
    }
    // Writes and flushes, so that the switch of section is finished when it returns.
    void select(const std::string& key) {
        selection.set(Section{key});
        qev_reactive::flush_effects();
    }
    std::vector<std::string> kinds_below(NodeId node) {
        std::vector<std::string> out;
        for (NodeId child : children_of(node)) out.push_back(kind_of(child));
        return out;
    }

    Signal<Section> selection = Signal<Section>::create(Section{"browse"});
};

TEST_F(NavSplitTest, DesktopBuildsAGatedSplitAndSwitchesSections) {
    const NodeId nav = build(app_nav());
    // The content column is built first, then the section's title and page, and the menu's row is
    // marked last.
    EXPECT_EQ(take(), (Log{"build=content", "title=Browse", "build=browse", "row=0"}));
    const auto props = props_of<NavProps>(nav);
    EXPECT_EQ(props.initial_mode, qev_spec::LayoutMode::Split);
    EXPECT_EQ(props.content_width, std::optional<double>(360.0))
        << "gated: the content column's width goes along";
    EXPECT_EQ(props.sidebar_title, "Radio");
    // In order: the sidebar, the content column and the page of the selected section.
    EXPECT_EQ(kinds_below(nav), (Log{"qev.nav_page", "qev.nav_page", "qev.nav_page"}));
    const std::vector<NodeId> pages = children_of(nav);
    EXPECT_EQ(props_of<qev_spec::NavPageProps>(pages[0]).place, 0);
    EXPECT_EQ(props_of<qev_spec::NavPageProps>(pages[1]).place, 1);
    EXPECT_EQ(kinds_below(pages[0]), Log{"qev.container"});
    // The section list, in the layout that gives it the sidebar's height.
    const NodeId column = children_of(pages[0])[0];
    ASSERT_EQ(kinds_below(column), Log{"qev.layout"});
    EXPECT_EQ(kinds_below(children_of(column)[0]), Log{"qev.nav_menu"});

    // "playing" is the one ungated section, so the content column is hidden between the pop and
    // the new title. It is the third entry, hence row 2.
    select("playing");
    EXPECT_EQ(take(), (Log{"pop", "content=false", "title=Now Playing", "build=playing", "row=2"}))
        << "the old page goes before the new one builds";
    select("playing");
    EXPECT_EQ(take(), Log{}) << "the shown section again changes nothing";
    // Gated again, so the column comes back before the new page is built.
    select("library");
    EXPECT_EQ(take(), (Log{"pop", "content=true", "title=Library", "build=library", "row=3"}));
    // Still three: the popped page was removed as the new one was added, so switching does not
    // pile up pages.
    EXPECT_EQ(children_of(nav).size(), 3u);

    // A registered split holds one claim on the sidebar at this depth and makes its section the
    // current route.
    EXPECT_EQ(sidebar_claims(nav_context_depth()), 1u);
    EXPECT_EQ(qev_core::nav::current_route(), std::optional<std::string>("library"));
    // A route writes the selection like any other change. "library" and "search" are both gated,
    // so no message about the content column is among those that follow.
    EXPECT_TRUE(qev_core::nav::try_navigate("search"));
    qev_reactive::flush_effects();
    EXPECT_EQ(selection.get().name, "search");
    EXPECT_EQ(take(), (Log{"pop", "title=Search", "build=search", "row=1"}));
}

TEST_F(NavSplitTest, WithoutRegisteringNoRouteReachesIt) {
    // Unregistered, the split holds no sidebar claim and the route finds nobody to take it, which
    // leaves the selection as it was.
    build(app_nav().register_navigator(false).expand(Expand::Both));
    take();
    EXPECT_EQ(sidebar_claims(nav_context_depth()), 0u);
    EXPECT_FALSE(qev_core::nav::try_navigate("search"));
    EXPECT_EQ(selection.get().name, "browse");
}

// The application's enum signal is the selection itself: restored from and
// stored as its key texts, and moved by a route.
TEST_F(NavSplitTest, AnEnumSelectionIsRestoredStoredAndRoutedByItsKeys) {
    auto store = std::make_shared<MemoryStore>();
    // Differs from the signal's initial value, so that a restore can be told from a plain start.
    store->values["places"] = "away";
    qev_core::nav::set_nav_store(store);
    const auto place = Signal<Place>::create(Place::Home);
    build(NavSplit<Place>(place)
              .entry(Place::Home, "Home", "h", page("home"))
              .entry(Place::Away, "Away", "a", page("away"))
              .persist_key("places"));
    EXPECT_EQ(place.get_untracked(), Place::Away);
    // The restore comes before the first page: "home" was never built, and there is no pop.
    EXPECT_EQ(take(), (Log{"title=Away", "build=away", "row=1"}));
    place.set(Place::Home);
    qev_reactive::flush_effects();
    EXPECT_EQ(take(), (Log{"pop", "title=Home", "build=home", "row=0"}));
    EXPECT_TRUE(qev_core::nav::try_navigate("away"));
    qev_reactive::flush_effects();
    EXPECT_EQ(place.get_untracked(), Place::Away);
    // The app's own signal is the selection: routing to the section already
    // chosen must not write it, or the app's reset of an equal write runs.
    auto writes = std::make_shared<int>(0);
    qev_reactive::watch([place] { (void)place.get(); }, [writes] { ++*writes; },
                        qev_reactive::structural_priority);
    qev_core::nav::try_navigate("away");
    qev_reactive::flush_effects();
    EXPECT_EQ(*writes, 0) << "choosing the chosen section again writes nothing";
    // One write for the restored section, one for the set and one for the first route; the second
    // route to "away" adds none.
    EXPECT_EQ(store->writes, (std::vector<std::string>{"away", "home", "away"}));
    // This test set the store itself, so it takes it back itself.
    qev_core::nav::set_nav_store(nullptr);
}

TEST_F(NavSplitTest, AnEntryThatVanishesTakesItsPageAndRowAlong) {
    const auto offered = Signal<bool>::create(true);
    auto nav = NavSplit<Section>(selection)
                   .entry(Section{"browse"}, "Browse", "b", page("browse"))
                   .header("Mine")
                   .provider(NavProvider<Section>([offered] {
                       std::vector<NavSectionEntry<Section>> list;
                       // A tracked read, so a change of the signal makes the split collect its
                       // rows again.
                       if (offered.get())
                           list.push_back({.tint = qev::Rgba{1, 0, 0, 1},
                                           .label = "Library",
                                           .secondary = "12 stations",
                                           .badge = TextSource(std::string("3")),
                                           .section = Section{"library"}});
                       return list;
                   }))
                   .fallback_page(NavSplit<Section>::Fallback(
                       [this](const Section& s) { return page(s.name)(); }));
    const NodeId nav_node = build(std::move(nav));
    take();
    select("library");
    // Row 1, because the provider's entries take their place after the fixed one.
    EXPECT_EQ(take(), (Log{"pop", "title=Library", "build=library", "row=1"}));

    // The selection keeps "library" while its row is gone. The page is removed with no message but
    // the new rows, since nothing else is chosen in its place.
    offered.set(false);
    qev_reactive::flush_effects();
    EXPECT_EQ(take(), Log{"rows=1 selected=-1"}) << "no page and no row for a section that is gone";
    EXPECT_EQ(children_of(nav_node).size(), 1u) << "only the sidebar";
    offered.set(true);
    qev_reactive::flush_effects();
    // The row is selected again without a new write of the selection. The heading "Mine" lands on
    // row 1, the first after it was declared, and there is no pop because no page was left to
    // remove.
    EXPECT_EQ(take(), (Log{"rows=2 selected=1 badge1=3 heading1=Mine tint1 secondary1=12 stations",
                           "title=Library", "build=library", "row=1"}))
        << "the selection still names it; the row's typed columns come along";
}

class ToolkitDrivenTabs : public NavSplitTest {
  protected:
    // Lets the toolkit change the layout after the build; narrow tabs stay available because they
    // are not listed.
    ToolkitDrivenTabs() : NavSplitTest({{NativeCapability::LayoutAdaptation, 1}}) {}
};

TEST_F(ToolkitDrivenTabs, TabsBuildEveryPageAtOnceAndLeavingThemKeepsTheShownOne) {
    // Chosen before the build and not the first section, so that the last step of the build is
    // seen to return to it.
    selection.set(Section{"search"});
    const NodeId nav = build(app_nav().requested_mode(2));
    EXPECT_EQ(props_of<NavProps>(nav).content_width, std::nullopt) << "tabs are not gated";
    // Each page is shown and its row marked as it is built, from 0 to 3, and the final pair goes
    // back to row 1 for "search".
    EXPECT_EQ(take(), (Log{"build=browse", "show=0", "row=0", "build=search", "show=1", "row=1",
                           "build=playing", "show=2", "row=2", "build=library", "show=3", "row=3",
                           "show=1", "row=1"}))
        << "every page is built during the build";
    // In tabs the page already exists, so switching sends no pop, title or build.
    select("browse");
    EXPECT_EQ(take(), (Log{"show=0", "row=0"}));

    // The toolkit reports that it has left the tabs. The pages not shown are dropped and "browse"
    // is kept as it is, without being built again.
    post(nav, qev_core::tree::events::NavFlag{0});
    qev_core::tree::drain_events();
    qev_reactive::flush_effects();
    EXPECT_EQ(children_of(nav).size(), 2u) << "the sidebar and the shown page";
    // Back to one page at a time: from here on a switch pops and builds. The log covers the change
    // of layout too, so that change sent nothing itself.
    select("library");
    EXPECT_EQ(take(), (Log{"pop", "title=Library", "build=library", "row=3"}));
}

class StackedGating : public NavSplitTest {
  protected:
    // With no split available the navigation starts as one stacked column.
    StackedGating() : NavSplitTest(kStackedGating) {}
    Signal<bool> detail = Signal<bool>::create(false);
};

TEST_F(StackedGating, AGatedSectionPushesItsPageOnlyWhileTheDetailIsOpen) {
    // "browse" is gated and the detail is closed, so the content column is pushed in place of the
    // section's page.
    const NodeId nav = build(app_nav().detail_open(detail));
    EXPECT_EQ(props_of<NavProps>(nav).initial_mode, qev_spec::LayoutMode::Stacked);
    EXPECT_EQ(take(), (Log{"build=content", "pushed=true", "row=0"}))
        << "detail closed: the row only";
    EXPECT_EQ(children_of(nav).size(), 2u) << "sidebar and content column, no section page";

    detail.set(true);
    qev_reactive::flush_effects();
    // The exact sequence is left open. The test asks that the section's page is built somewhere in
    // it and that the row is marked last.
    const Log opened = take();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "row=0");
    EXPECT_NE(std::find(opened.begin(), opened.end(), "build=browse"), opened.end())
        << testing::PrintToString(opened);
    EXPECT_GT(children_of(nav).size(), 2u);

    // Closing the signal is enough to pop the page, and the content column remains beneath.
    detail.set(false);
    qev_reactive::flush_effects();
    const Log closed = take();
    EXPECT_NE(std::find(closed.begin(), closed.end(), "pop"), closed.end())
        << testing::PrintToString(closed);
    EXPECT_EQ(children_of(nav).size(), 2u);

    // The detail signal is still false. It does not matter here, since the gate lets "playing"
    // through without it.
    select("playing");
    EXPECT_EQ(take(),
              (Log{"content=false", "pushed=false", "title=Now Playing", "build=playing", "row=2"}))
        << "an ungated section is shown at once";
}

TEST_F(StackedGating, AGatedSectionWithoutADetailSignalStops) {
    // In one column the gate needs the signal to know when to push, so the build panics instead of
    // guessing. Had it returned, the next line would fail the test.
    try {
        build(app_nav());
        FAIL() << "a gated push needs the detail signal";
    } catch (const qev::Panic& p) {
        EXPECT_STREQ(p.what(), "gated implies Some");
    }
}

// A section stack built as a navigation of its own.
class SectionStackTest : public NavSplitTest {
  protected:
    // The page title and the navigation title differ on purpose, so the log shows which is sent
    // where: "Browse" for the page, "Station" for the navigation while the detail is open.
    SectionRecord record() {
        SectionRecord r;
        r.title = "Browse";
        r.alternate_title = TextSource("Station");
        // The fixture's own signal, so a test opens and closes the detail by setting it.
        r.detail_open = detail;
        r.root_content = page("root");
        r.page = page("detail");
        r.key = "browse";
        return r;
    }
    Signal<bool> detail = Signal<bool>::create(false);
};

TEST_F(SectionStackTest, BackClosesTheDetailAndANativePopIsNotRepeated) {
    const NodeId nav = build(NavStack{record()});
    // The root alone; the detail page waits for the signal.
    EXPECT_EQ(take(), Log{"build=root"});
    EXPECT_FALSE(qev_core::nav::nav_back()) << "nothing open: the question passes on";

    detail.set(true);
    qev_reactive::flush_effects();
    // The navigation takes the alternate title once the page is there.
    EXPECT_EQ(take(), (Log{"build=detail", "title=Browse", "nav-title=Station"}));
    detail.set(true);
    qev_reactive::flush_effects();
    EXPECT_EQ(take(), Log{}) << "one page per opening";

    // Going back closes the signal, and the effect that follows it sends the pop and restores the
    // title. The answer is true because something was open.
    EXPECT_TRUE(qev_core::nav::nav_back());
    qev_reactive::flush_effects();
    EXPECT_FALSE(detail.get());
    EXPECT_EQ(take(), (Log{"pop", "nav-title=Browse"}));

    detail.set(true);
    qev_reactive::flush_effects();
    take();
    // The toolkit reports a page it has already taken away. The signal is closed as before but no
    // pop is sent, since a second one would ask for a page that is gone.
    post(nav, qev_core::tree::events::Popped{1});
    qev_core::tree::drain_events();
    qev_reactive::flush_effects();
    EXPECT_FALSE(detail.get());
    EXPECT_EQ(take(), Log{"nav-title=Browse"}) << "the toolkit popped the page itself";
    // The removed page's node has gone from the tree too, leaving the root.
    EXPECT_EQ(children_of(nav).size(), 1u);
}

TEST_F(SectionStackTest, TheHostStacksItselfOnlyInATabbedModeOfAnUnmeasuredWindow) {
    const auto mode = Signal<qev_spec::LayoutMode>::create(qev_spec::LayoutMode::Tabs);
    SectionRecord outer = record();
    // A signal of its own, otherwise opening the inner section's detail would push a page of the
    // outer stack as well and spoil the count at the end.
    outer.detail_open = Signal<bool>::create(false);
    const NodeId enclosing = build(NavStack{outer});
    take();
    SectionRecord r = record();
    // Ties the inner section to the enclosing navigation, where its pages go whenever it does not
    // stack itself.
    r.context = new_nav_context(enclosing);
    // The owner is named through the base class because the fixture's function of the same name
    // hides it.
    const NodeId host = qev_reactive::with_owner(
        PieceTest::page, [&] { return section_host(r, mode, root).build(root); });
    EXPECT_EQ(take(), Log{"build=root"});
    ASSERT_EQ(children_of(host).size(), 1u);
    EXPECT_EQ(kind_of(children_of(host)[0]), "qev.nav")
        << "a stack of its own before the first size report";

    // Leaving the tabs makes the host replace its content, so the root page is built a second
    // time, now without a navigation around it.
    mode.set(qev_spec::LayoutMode::Split);
    qev_reactive::flush_effects();
    EXPECT_EQ(take(), Log{"build=root"});
    ASSERT_EQ(children_of(host).size(), 1u);
    EXPECT_NE(kind_of(children_of(host)[0]), "qev.nav")
        << "in Split the section is a page of the enclosing one";

    // The messages match those of a stack of its own; what differs is the node that receives them.
    detail.set(true);
    qev_reactive::flush_effects();
    EXPECT_EQ(take(), (Log{"build=detail", "title=Browse", "nav-title=Station"}));
    // The outer stack's root and the inner section's detail. The outer detail stayed closed, so
    // the second child can come from nowhere else.
    EXPECT_EQ(children_of(enclosing).size(), 2u) << "pushed onto the enclosing navigation";
}

}  // namespace
}  // namespace pieces_test
