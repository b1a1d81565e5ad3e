// The Browse pane in a real window: the tab control and its disappearance
// while a group page is pushed, a group choice replacing the path, the
// group rows' texts and the titles of the pushed pages.
#include "pages/browse.hpp"

#include <adwaita.h>

#include <optional>
#include <string>
#include <variant>

#include "page_fixture.hpp"
#include "qev_core/toolbar/toolbar.hpp"

using namespace lirra_test;
using namespace qevapp;
namespace ev = qev_core::tree::events;

namespace {

// Fixture with a fixed catalog of three stations, one German and two French, attached before a
// test body runs. The tests drive the pane through two shared signals, `scene.browse_tab` and
// `scene.browse_path`, or by posting row events, then read back the signals, the widgets or the
// toolbar items. The expected counts and row texts below depend on these three stations, so adding
// one here changes them.
class BrowsePane : public PageTest {
  protected:
    explicit BrowsePane(bool header_bar = false) : PageTest(900, 1100, header_bar) {
        // France has two stations, so it comes first among the countries.
        attach({station(1, "One", "DE", {"rock"}), station(2, "Two", "FR"),
                station(3, "Three", "FR")});
    }
    // Finds a country's row by its place in the catalog's own ordering, so the tests post events
    // without fixed row numbers; this holds as long as the list shows the countries in that order.
    // Here "FR" gives 0 and "DE" gives 1. An unknown code records a failure and still answers 0,
    // because a fatal assertion cannot be used in a function that returns a value.
    size_t index_of_country(std::string_view code) {
        const auto countries = catalog_.countries.get_untracked();
        for (size_t i = 0; i < countries.size(); ++i)
            if (countries[i].key == code) return i;
        ADD_FAILURE() << "no country " << code;
        return 0;
    }
};

// The pane in a window with a header bar, as the program's window has.
class BrowsePaneUnderAHeaderBar : public BrowsePane {
  protected:
    BrowsePaneUnderAHeaderBar() : BrowsePane(true) {
        gtk_window_set_title(GTK_WINDOW(window()), "Qev Lirra");
    }
    // The page title the header bar shows, as its own title or beside a
    // toolbar's items, without isolation marks; none while it shows its
    // window's title.
    std::optional<std::string> header_title() const {
        // The header bar has no title widget of its own until one is set; null therefore means
        // that it shows the window's title.
        GtkWidget* title = adw_header_bar_get_title_widget(ADW_HEADER_BAR(header_bar()));
        // Any other kind of title widget is taken as a container, and the page title is looked for
        // beneath it.
        if (title != nullptr && !ADW_IS_WINDOW_TITLE(title)) title = window_title_under(title);
        // A title widget that exists but is not mapped is not on screen, so it counts as no page
        // title.
        if (title == nullptr || !gtk_widget_get_mapped(title)) return std::nullopt;
        return qev_l10n::strip_isolation_marks(adw_window_title_get_title(ADW_WINDOW_TITLE(title)));
    }
    static GtkWidget* window_title_under(GtkWidget* widget) {
        return qev_gtk_test::first_of_type(widget, ADW_TYPE_WINDOW_TITLE);
    }
};

TEST_F(BrowsePane, TheTabControlShowsOnlyOnTheRootPage) {
    // Calls the toolbar builder directly, without showing a pane, so this checks only what it
    // returns for a given path.
    const auto items = qev_reactive::with_owner(
        owner_, [&] { return browse_tabs(scene.browse_tab, scene.browse_path); });
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "tb-cut");
    EXPECT_EQ(items[0].placement, 2);
    const auto* segmented = std::get_if<qev_pieces::toolbar_kinds::Segmented>(&items[0].kind);
    ASSERT_NE(segmented, nullptr);
    std::vector<std::string> labels;
    for (const auto& s : segmented->segments) labels.push_back(s.label.get());
    EXPECT_EQ(labels, (std::vector<std::string>{"Top", "Countries", "Genres", "Languages"}));
    // Compared with the signal itself rather than a number read from it: the control has to work
    // on the scene's own tab state.
    EXPECT_EQ(segmented->selected, scene.browse_tab);

    scene.browse_path.set({BrowseRoute::country("FR")});
    EXPECT_TRUE(browse_tabs(scene.browse_tab, scene.browse_path).empty());
    scene.browse_path.set({});
    EXPECT_EQ(browse_tabs(scene.browse_tab, scene.browse_path).size(), 1u);
}

TEST_F(BrowsePane, ATabShowsItsListAndAGroupChoicePushesExactlyItsPage) {
    show([&] { return browse_stack(scene); });
    EXPECT_TRUE(exists("browse-stack"));
    ASSERT_TRUE(settle_until([] { return exists("browse-list"); })) << "Top is the first tab";
    EXPECT_EQ(list_keys("browse-list").size(), 3u);

    scene.browse_tab.set(1);
    // Both conditions matter: the new list has to be there and the old one gone before the labels
    // are read.
    ASSERT_TRUE(settle_until([] { return exists("country-list") && !exists("browse-list"); }));
    EXPECT_TRUE(scene.browse_path.get_untracked().empty()) << "showing a list opens no group";
    // The labels come as one flat sequence, title then count for each row, so this checks the row
    // order as well as the texts.
    EXPECT_EQ(labels_under("country-list"),
              (std::vector<std::string>{"\U0001F1EB\U0001F1F7 France", "2 stations",
                                        "\U0001F1E9\U0001F1EA Germany", "1 stations"}));

    post("country-list", ev::Activated{index_of_country("FR")});
    EXPECT_EQ(scene.browse_path.get_untracked(),
              std::vector<BrowseRoute>{BrowseRoute::country("FR")});
    // The pushed page reuses the id "browse-list", so the size tells the pages apart: Top had 3
    // stations, France has 2.
    ASSERT_TRUE(settle_until([] { return list_keys("browse-list").size() == 2; }))
        << "the pushed page lists the French stations";

    // Another group replaces the path rather than stacking a second page.
    scene.browse_path.set({});
    settle();
    post("country-list", ev::Activated{index_of_country("DE")});
    EXPECT_EQ(scene.browse_path.get_untracked(),
              std::vector<BrowseRoute>{BrowseRoute::country("DE")});
    // Posted while the German page is still pushed. Appending would leave two routes in the path;
    // the expected path holds only France.
    post("country-list", ev::Activated{index_of_country("FR")});
    EXPECT_EQ(scene.browse_path.get_untracked(),
              std::vector<BrowseRoute>{BrowseRoute::country("FR")});

    // Going back keeps the tab.
    scene.browse_path.set({});
    settle();
    EXPECT_EQ(scene.browse_tab.get_untracked(), 1u);
    EXPECT_TRUE(exists("country-list"));
}

TEST_F(BrowsePaneUnderAHeaderBar, APushedGroupPageTitlesTheHeaderUntilGoingBack) {
    show([&] { return browse_pane(scene); });
    scene.browse_tab.set(1);
    ASSERT_TRUE(settle_until([] { return exists("country-list"); }));
    EXPECT_EQ(header_title(), std::nullopt) << "the root page leaves the window's title";

    post("country-list", ev::Activated{index_of_country("DE")});
    // The header follows the path only after the main loop has run, hence the wait instead of a
    // direct comparison.
    EXPECT_TRUE(settle_until([&] { return header_title() == "\U0001F1E9\U0001F1EA Germany"; }))
        << header_title().value_or("the window's title");

    scene.browse_path.set({});
    EXPECT_TRUE(settle_until([&] { return !header_title() && exists("country-list"); }))
        << "going back shows the window's title again, not "
        << header_title().value_or("the window's title");
}

TEST_F(BrowsePane, PushedPagesAreTitledByTheirRoute) {
    // Each route kind with its fallbacks. A two-letter country code becomes a flag, each letter
    // counted from U+1F1E6 for A: F is 5 further, U+1F1EB, and R is 17 further, U+1F1F7. "NZ"
    // keeps its flag but shows the bare code as its name. The unknown tag only has its hyphens
    // turned into spaces, while "rock" gets a capitalized name.
    const struct {
        BrowseRoute route;
        std::string title;
    } cases[] = {
        {BrowseRoute::country("FR"), "\U0001F1EB\U0001F1F7 France"},
        {BrowseRoute::country("NZ"), "\U0001F1F3\U0001F1FF NZ"},  // not in this catalog
        {BrowseRoute::country("ABC"), "ABC"},                     // no flag, no leading space
        {BrowseRoute::tag("made-up-genre"), "made up genre"},
        {BrowseRoute::tag("rock"), "Rock"},
        {BrowseRoute::language("fr"), "FR"},
        {BrowseRoute::search("jazz"), "Top stations"},
        {BrowseRoute::top(), "Top stations"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qev_l10n::strip_isolation_marks(c.route.title(catalog_)), c.title)
            << c.route.to_key();
        // Compared with the isolation marks left in, so both overloads have to agree exactly.
        EXPECT_EQ(c.route.title(), c.route.title(catalog_))
            << "the stack's titles use the app's catalog";
    }
}

TEST_F(BrowsePane, ThePaneCarriesTheTabControlWhileNoPageIsPushed) {
    // Looks through the toolbar items currently registered, not the builder's result, so it shows
    // whether the pane really adds and withdraws its control.
    const auto cut_shown = [] {
        for (const auto& item : qev_core::toolbar::items())
            if (item.id == "tb-cut") return true;
        return false;
    };
    show([&] { return browse_pane(scene); });
    ASSERT_TRUE(settle_until(cut_shown));
    scene.browse_path.set({BrowseRoute::tag("rock")});
    // The item leaves the toolbar some time after the path changes, so its absence is waited for
    // too.
    ASSERT_TRUE(settle_until([&] { return !cut_shown(); }));
    scene.browse_path.set({});
    EXPECT_TRUE(settle_until(cut_shown));
}

}  // namespace
