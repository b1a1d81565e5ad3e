// The split navigation's layout mode and where its section pages live.
#include "qev_pieces/nav_modes.hpp"

#include <gtest/gtest.h>

#include "qev_core/frame/platform_queries.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_spec/piece_kind.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_core::ambient::HeightClass;
using qev_core::ambient::SizeClass;
using qev_core::ambient::WidthClass;
using qev_core::tree::Capability;
using qev_spec::LayoutMode;
using enum LayoutMode;
using enum NavAdaptation;

// Answers for split navigation, tabs, narrow tabs and layout adaptation; gating is not asked here.
NavCapabilities caps(uint8_t split, uint8_t tabs, uint8_t narrow_tabs, uint8_t adaptation) {
    // Turns the table's numbers into capability answers. As the cases below use them, 0 for split
    // or tabs means it is there and 2 means it is not. For adaptation, 0 leads to following the
    // size class, 1 to the toolkit reporting the mode, and 2 to a fixed mode.
    auto c = [](uint8_t v) { return static_cast<Capability>(v); };
    return NavCapabilities{c(split), c(tabs), c(narrow_tabs), c(adaptation), Capability::Available};
}

// Stands for a window that has no size class yet. It needs cases of its own because a mode must be
// chosen even then.
constexpr SizeClass kUnknown = SizeClass::unknown();
constexpr SizeClass kCompact = SizeClass::of(HeightClass::Compact, WidthClass::Compact);
constexpr SizeClass kMedium = SizeClass::of(HeightClass::Medium, WidthClass::Medium);
constexpr SizeClass kExpanded = SizeClass::of(HeightClass::Expanded, WidthClass::Expanded);

// One row of inputs and the complete choice expected from them. `mode` and `initial` agree except
// where the toolkit drives the layout and cannot narrow to tabs.
struct ModeCase {
    const char* what;
    // Here 0 asks for split, 1 for stacked, 2 for tabs and 3 for gated tabs. `kAutomaticMode`, or
    // a number out of range such as 7, leaves the choice to the preference and the size.
    uint8_t requested;
    // Consulted when no mode is requested: 0 is automatic, 1 prefers tabs and 2 prefers split.
    uint8_t preference;
    NavCapabilities caps;
    SizeClass window;
    LayoutMode mode;
    LayoutMode initial;
    NavAdaptation adaptation;
};

TEST(NavLayoutMode, FollowsRequestCapabilitiesAndSizeClass) {
    // Split and tabs are both there, narrow tabs are not, and the mode follows the size class. A
    // compact height therefore gives stacked and not tabs, while a medium one gives gated tabs.
    const NavCapabilities follows = caps(0, 0, 2, 0);
    // The rows fix the order of fallbacks. Requested tabs fall back to split and then to stacked.
    // A requested split falls back to stacked even where tabs exist, whereas an automatic choice
    // without split takes tabs. Following the size, a window of unknown size is treated like an
    // expanded one and gets split.
    const ModeCase cases[] = {
        {"tabs requested without tabs, split available", 2, 0, caps(0, 2, 0, 2), kMedium, Split,
         Split, Fixed},
        {"tabs requested without tabs or split", 2, 0, caps(2, 2, 0, 2), kMedium, Stacked, Stacked,
         Fixed},
        {"gated tabs requested", 3, 0, caps(0, 0, 0, 2), kCompact, GatedTabs, GatedTabs, Fixed},
        {"split requested without split", 0, 0, caps(2, 0, 0, 2), kExpanded, Stacked, Stacked,
         Fixed},
        {"automatic, medium height", kAutomaticMode, 0, follows, kMedium, GatedTabs, GatedTabs,
         FollowSizeClass},
        {"automatic, compact height", kAutomaticMode, 0, follows, kCompact, Stacked, Stacked,
         FollowSizeClass},
        {"automatic, unknown size", kAutomaticMode, 0, follows, kUnknown, Split, Split,
         FollowSizeClass},
        {"automatic, expanded height", kAutomaticMode, 0, follows, kExpanded, Split, Split,
         FollowSizeClass},
        {"automatic, narrow layout is tabs", kAutomaticMode, 0, caps(0, 0, 0, 0), kCompact, Tabs,
         Tabs, FollowSizeClass},
        {"automatic without tabs acts as the split preference", kAutomaticMode, 0, caps(0, 2, 0, 0),
         kMedium, Split, Split, FollowSizeClass},
        {"split preference, compact height", kAutomaticMode, 2, caps(0, 0, 0, 0), kCompact, Stacked,
         Stacked, FollowSizeClass},
        {"split preference with a fixed mode ignores the size", kAutomaticMode, 2, caps(0, 0, 0, 2),
         kCompact, Split, Split, Fixed},
        {"tabs preference", kAutomaticMode, 1, caps(0, 0, 0, 2), kExpanded, Tabs, Tabs, Fixed},
        {"automatic without split, fixed mode", kAutomaticMode, 0, caps(2, 0, 0, 2), kExpanded,
         Tabs, Tabs, Fixed},
        {"toolkit-driven with tabs", kAutomaticMode, 0, caps(0, 0, 0, 1), kCompact, Tabs, Tabs,
         ToolkitReports},
        {"toolkit-driven without narrow tabs starts in split", kAutomaticMode, 0, caps(0, 0, 2, 1),
         kCompact, Stacked, Split, ToolkitReports},
        {"toolkit-driven, requested mode", 1, 0, caps(0, 0, 0, 1), kExpanded, Stacked, Stacked,
         ToolkitReports},
        {"automatic, out-of-range request", 7, 0, follows, kMedium, GatedTabs, GatedTabs,
         FollowSizeClass},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The choice depends on these four arguments alone, so the rows are independent of one
        // another. In the toolkit-driven row without narrow tabs, a compact window gives stacked
        // as the mode but split as the mode to start in.
        const NavModeChoice got = choose_layout_mode(c.requested, c.preference, c.caps, c.window);
        EXPECT_EQ(got.mode, c.mode);
        EXPECT_EQ(got.initial_mode, c.initial);
        EXPECT_EQ(got.adaptation, c.adaptation);
    }
}

TEST(NavLayoutMode, DesktopAnswersGiveAFixedSplit) {
    // The answers come from the core's own capability query and not from the table's numbers, so
    // this test notices when the desktop's answers change.
    const NavCapabilities desktop = NavCapabilities::from(&qev_core::frame::capability);
    EXPECT_EQ(desktop.gating, Capability::Available);
    // The unknown size is included because the mode must not jump once a new window gets its real
    // size: the result is a fixed split throughout.
    for (SizeClass window : {kUnknown, kCompact, kMedium, kExpanded}) {
        const NavModeChoice got = choose_layout_mode(kAutomaticMode, 0, desktop, window);
        EXPECT_EQ(got.mode, Split);
        EXPECT_EQ(got.initial_mode, Split);
        EXPECT_EQ(got.adaptation, Fixed);
    }
}

TEST(NavSectionHost, StacksOnlyInTabbedModesOfNarrowOrUnsizedWindows) {
    struct Case {
        LayoutMode mode;
        SizeClass window;
        bool stacks;
    };
    // Height and width disagree here on purpose, which shows that the width decides: gated tabs
    // stack in this tall but narrow window and do not in a medium one.
    const SizeClass tall_narrow = SizeClass::of(HeightClass::Expanded, WidthClass::Compact);
    // Split and stacked answer false whatever the window. The two tabbed modes answer true for a
    // compact width or an unknown size, and false from medium width upwards.
    const Case cases[] = {
        // A new window in split has no size class yet: its sections stay pages.
        {Split, kUnknown, false},      {Stacked, kUnknown, false},  {Split, kCompact, false},
        {Stacked, tall_narrow, false}, {Tabs, kCompact, true},      {GatedTabs, tall_narrow, true},
        {Tabs, kUnknown, true},        {GatedTabs, kMedium, false}, {Tabs, kExpanded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(c.mode) << ", " << qev_core::ambient::describe(c.window));
        EXPECT_EQ(section_stacks_itself(c.mode, c.window), c.stacks);
    }
}

// Renders the navigation commands a section switch sends. Kinds without a text of their own come
// out as "other", so an unexpected command breaks the expected log and does not slip by.
bool read_switch_command(qev::AnyRef u, std::string& out) {
    namespace c = qev_spec::nav_command;
    const auto* command = u.get_if<qev_spec::NavCommand>();
    if (command == nullptr) return false;
    out = "other";
    if (std::holds_alternative<c::Pop>(*command)) out = "pop";
    if (const auto* x = std::get_if<c::PageTitle>(command))
        out = fmt::format("title={},{}", x->text, x->flag);
    if (const auto* x = std::get_if<c::ShowPage>(command)) out = fmt::format("show={}", x->index);
    return true;
}

// Runs a `SectionSwitch` against a mounted navigation node. The page builder writes into the same
// `sent` list as the navigation commands, so a single log shows whether a page was popped or
// titled before the next one was built.
class SectionSwitchTest : public PieceTest {
  protected:
    SectionSwitchTest() {
        update_readers.push_back(&read_switch_command);
        qev_reactive::with_owner(page, [&] {
            // One page map is shared by the layout's state and the navigation context. Both must
            // be given the same one, or the layout would not find the pages entered through the
            // context.
            const auto map = qev_core::layout::new_nav_page_map();
            nav = qev_core::tree::mount_piece(
                root, qev_spec::PieceKind::Nav, qev::AnyValue::of(qev_spec::NavNodeProps{}),
                std::make_shared<qev_core::layout::NavLayout>(qev_core::layout::new_nav_state(map)),
                {}, qev_core::tree::LayoutBoundary::Yes);
            context = new_nav_context(nav, map);
        });
        // The switch is created in the constructor body because it needs `context`, which exists
        // only after the navigation node has been mounted.
        sections.emplace(
            context, page, mode,
            SectionSwitch::Lookup([](const std::string& key) -> std::optional<SectionHeading> {
                // "zz" plays the key that belongs to no section. Of the other keys, "b" alone gets
                // a heading with its flag set, so the log can tell the headings apart by more than
                // their titles.
                if (key == "zz") return std::nullopt;
                return SectionHeading{"T" + key, key == "b"};
            }),
            SectionSwitch::PageFor([this](const std::string& key) {
                // How many pages the navigation holds while this one builds.
                sent.push_back(Sent{"builder", fmt::format("build={} beside {}", key,
                                                           children_of(nav).size() - 1)});
                return ProbePage{this, key};
            }),
            SectionSwitch::SelectedKey([this] { return selected.get(); }));
        // Drops what the setup sent, so that the first `show()` returns its own commands only.
        sent.clear();
    }
    // The switch holds callbacks that point back into this fixture, so it is ended here, while the
    // maps and the base class are still alive.
    ~SectionSwitchTest() override { sections.reset(); }

    // Notes what the navigation around it looks like while it builds.
    struct ProbePage {
        SectionSwitchTest* test;
        std::string key;
        NodeId build(NodeId parent) && {
            const std::optional<NavContext> inside = current_nav_context();
            // Merely having a context is not enough: it must be the one of this test's navigation
            // node.
            test->in_context[key] = inside && inside->nav == test->nav;
            // The snapshot is kept so that a test can ask it again after the selection has moved
            // on.
            test->visibility[key] = nav_visibility_snapshot();
            return qev_pieces::detail::EmptyPage{}.build(parent);
        }
    };

    // Returns what this one call caused, in order, and empties the list for the next call.
    // Messages of other kinds are left out, so mounting details do not clutter the expected logs.
    std::vector<std::string> show(const std::string& key) {
        qev_reactive::with_owner(page, [&] { sections->show(key); });
        std::vector<std::string> out;
        for (const Sent& s : sent)
            if (s.kind == "builder" || s.kind == "qev.nav") out.push_back(s.what);
        sent.clear();
        return out;
    }
    // Writes to the cell that the switch was given at its creation, so the new mode applies to
    // later `show()` calls without a new switch.
    void use_mode(LayoutMode m) { *mode->borrow_mut() = m; }

    NodeId nav;
    NavContext context;
    // Starts as split, so a test that does not call `use_mode()` runs in that mode.
    SectionSwitch::ModeCell mode =
        std::make_shared<qev::BorrowCell<LayoutMode>>("the test's layout mode", LayoutMode::Split);
    qev_reactive::Signal<std::string> selected = qev_reactive::Signal<std::string>::create("");
    std::optional<SectionSwitch> sections;
    // Per page built: whether it saw this navigation's context, and its visibility.
    std::map<std::string, bool> in_context;
    std::map<std::string, VisibilitySnapshot> visibility;
};

using Log = std::vector<std::string>;

TEST_F(SectionSwitchTest, SplitShowsOnePageAndTakesTheOldOneAwayFirst) {
    // The title goes out before the page is built, so the heading is already in place when the
    // content appears.
    EXPECT_EQ(show("a"), (Log{"title=Ta,false", "build=a beside 0"}));
    EXPECT_EQ(show("a"), Log{}) << "the shown section is not built again";
    // The old page is popped first, so the new one is built with no page beside it. At no time
    // during the build do two sections share the navigation.
    EXPECT_EQ(show("b"), (Log{"pop", "title=Tb,true", "build=b beside 0"}));
    EXPECT_EQ(children_of(nav).size(), 1u);
    EXPECT_EQ(context.handles->borrow()->size(), 1u);
    EXPECT_TRUE(in_context["b"]);
    EXPECT_EQ(show("a"), (Log{"pop", "title=Ta,false", "build=a beside 0"}))
        << "going back builds anew";

    // The shown page is taken away even though nothing replaces it. The next `show("a")` then
    // starts from an empty navigation, and its log has no "pop".
    EXPECT_EQ(show("zz"), Log{"pop"}) << "a key of no section shows nothing";
    EXPECT_FALSE(sections->current_key().has_value());
    EXPECT_EQ(show("a"), (Log{"title=Ta,false", "build=a beside 0"}));
    EXPECT_EQ(show(""), Log{"pop"});
    EXPECT_TRUE(children_of(nav).empty());
    EXPECT_TRUE(context.handles->borrow()->empty());
    // Split keeps no pages for later, which is why going back to a section has to build it again.
    EXPECT_EQ(sections->kept_pages(), 0u);
}

TEST_F(SectionSwitchTest, TabsKeepEveryVisitedPageAndOnlyShowItAgain) {
    use_mode(LayoutMode::Tabs);
    // The selection is set before `show()`, because a tab page's visibility is worked out from the
    // selected key and not from the switch's calls.
    selected.set("a");
    // The order is the reverse of a split's: the page is built first and then shown by its index.
    // No title is sent.
    EXPECT_EQ(show("a"), (Log{"build=a beside 0", "show=0"}));
    selected.set("b");
    // "beside 1" means that page a is still mounted while b is built; b becomes the second page
    // and is shown as index 1.
    EXPECT_EQ(show("b"), (Log{"build=b beside 1", "show=1"}));
    selected.set("a");
    // Page a already exists, so it is only shown again, without a second build.
    EXPECT_EQ(show("a"), Log{"show=0"});
    EXPECT_EQ(children_of(nav).size(), 2u);
    EXPECT_TRUE(context.handles->borrow()->empty()) << "tab pages take no back action";
    // Unlike a page in split, a tab page is built outside this navigation's context.
    EXPECT_FALSE(in_context["a"]);
    EXPECT_TRUE(nav_is_active(visibility["a"]));
    // Page b was selected when its snapshot was taken, but a is selected now. The snapshot follows
    // the current selection, so only a counts as active.
    EXPECT_FALSE(nav_is_active(visibility["b"])) << "a kept page is shown only while selected";
    EXPECT_EQ(show(""), Log{});
    // Clearing the section sends no command and drops nothing: both visited pages stay for a later
    // return.
    EXPECT_EQ(sections->kept_pages(), 2u);
}

}  // namespace
}  // namespace pieces_test
