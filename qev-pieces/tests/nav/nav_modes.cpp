// The split navigation's layout mode and where its section pages live.
#include "qev_pieces/nav_modes.hpp"

#include <gtest/gtest.h>

#include "qev_core/frame/platform_queries.hpp"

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

// Answers for 22 (split), 23 (tabs), 24 (narrow tabs), 25 (adaptation); gating is not asked here.
NavCapabilities caps(uint8_t split, uint8_t tabs, uint8_t narrow_tabs, uint8_t adaptation) {
    auto c = [](uint8_t v) { return static_cast<Capability>(v); };
    return NavCapabilities{c(split), c(tabs), c(narrow_tabs), c(adaptation), Capability::Available};
}

constexpr SizeClass kUnknown = SizeClass::unknown();
constexpr SizeClass kCompact = SizeClass::of(HeightClass::Compact, WidthClass::Compact);
constexpr SizeClass kMedium = SizeClass::of(HeightClass::Medium, WidthClass::Medium);
constexpr SizeClass kExpanded = SizeClass::of(HeightClass::Expanded, WidthClass::Expanded);

struct ModeCase {
    const char* what;
    uint8_t requested;
    uint8_t preference;
    NavCapabilities caps;
    SizeClass window;
    LayoutMode mode;
    LayoutMode initial;
    NavAdaptation adaptation;
};

TEST(NavLayoutMode, FollowsRequestCapabilitiesAndSizeClass) {
    const NavCapabilities follows = caps(0, 0, 2, 0);
    const ModeCase cases[] = {
        {"tabs requested without tabs, split available", 2, 0, caps(0, 2, 0, 2), kMedium, Split, Split, Fixed},
        {"tabs requested without tabs or split", 2, 0, caps(2, 2, 0, 2), kMedium, Stacked, Stacked, Fixed},
        {"gated tabs requested", 3, 0, caps(0, 0, 0, 2), kCompact, GatedTabs, GatedTabs, Fixed},
        {"split requested without split", 0, 0, caps(2, 0, 0, 2), kExpanded, Stacked, Stacked, Fixed},
        {"automatic, medium height", kAutomaticMode, 0, follows, kMedium, GatedTabs, GatedTabs, FollowSizeClass},
        {"automatic, compact height", kAutomaticMode, 0, follows, kCompact, Stacked, Stacked, FollowSizeClass},
        {"automatic, unknown size", kAutomaticMode, 0, follows, kUnknown, Split, Split, FollowSizeClass},
        {"automatic, expanded height", kAutomaticMode, 0, follows, kExpanded, Split, Split, FollowSizeClass},
        {"automatic, narrow layout is tabs", kAutomaticMode, 0, caps(0, 0, 0, 0), kCompact, Tabs, Tabs, FollowSizeClass},
        {"automatic without tabs acts as the split preference", kAutomaticMode, 0, caps(0, 2, 0, 0), kMedium, Split, Split,
         FollowSizeClass},
        {"split preference, compact height", kAutomaticMode, 2, caps(0, 0, 0, 0), kCompact, Stacked, Stacked,
         FollowSizeClass},
        {"split preference with a fixed mode ignores the size", kAutomaticMode, 2, caps(0, 0, 0, 2), kCompact, Split,
         Split, Fixed},
        {"tabs preference", kAutomaticMode, 1, caps(0, 0, 0, 2), kExpanded, Tabs, Tabs, Fixed},
        {"automatic without split, fixed mode", kAutomaticMode, 0, caps(2, 0, 0, 2), kExpanded, Tabs, Tabs, Fixed},
        {"toolkit-driven with tabs", kAutomaticMode, 0, caps(0, 0, 0, 1), kCompact, Tabs, Tabs, ToolkitReports},
        {"toolkit-driven without narrow tabs starts in split", kAutomaticMode, 0, caps(0, 0, 2, 1), kCompact, Stacked,
         Split, ToolkitReports},
        {"toolkit-driven, requested mode", 1, 0, caps(0, 0, 0, 1), kExpanded, Stacked, Stacked, ToolkitReports},
        {"automatic, out-of-range request", 7, 0, follows, kMedium, GatedTabs, GatedTabs, FollowSizeClass},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const NavModeChoice got = choose_layout_mode(c.requested, c.preference, c.caps, c.window);
        EXPECT_EQ(got.mode, c.mode);
        EXPECT_EQ(got.initial_mode, c.initial);
        EXPECT_EQ(got.adaptation, c.adaptation);
    }
}

TEST(NavLayoutMode, DesktopAnswersGiveAFixedSplit) {
    const NavCapabilities desktop = NavCapabilities::from(&qev_core::frame::capability);
    EXPECT_EQ(desktop.gating, Capability::Available);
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
    const SizeClass tall_narrow = SizeClass::of(HeightClass::Expanded, WidthClass::Compact);
    const Case cases[] = {
        // A new window in split has no size class yet: its sections stay pages.
        {Split, kUnknown, false},
        {Stacked, kUnknown, false},
        {Split, kCompact, false},
        {Stacked, tall_narrow, false},
        {Tabs, kCompact, true},
        {GatedTabs, tall_narrow, true},
        {Tabs, kUnknown, true},
        {GatedTabs, kMedium, false},
        {Tabs, kExpanded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", " << qev_core::ambient::describe(c.window));
        EXPECT_EQ(section_stacks_itself(c.mode, c.window), c.stacks);
    }
}

}  // namespace
}  // namespace pieces_test
