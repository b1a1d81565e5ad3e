// Navigation and inspector hosts: the widget structure of each form, pages
// entering and leaving them, the backend's own changes never echoing back as
// node events, the user's changes reported, and the sizes pages learn.
#include "lib/nav/nav_hosts.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/compat/navigation.hpp"
#include "lib/compat/toolbar_view.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/nav/inspector_host.hpp"
#include "lib/nav/nav_menu_updates.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev/panic.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_test/stderr_capture.hpp"
#include "qev_test/temp_dir.hpp"

using qev_spec::PieceKind;

namespace {

namespace ev = qev_core::tree::events;
using qev_core::tree::NodeEvent;

// A props type that the builders do not expect. Passed through the type-erased reference, it makes
// them fall back to their defaults.
struct OtherProps {};

// One event as the sink received it, with its target node. The defaulted equality lets a test
// compare whole lists, so order and count are checked along with the content.
struct Posted {
    uint64_t target;
    NodeEvent event;
    friend bool operator==(const Posted&, const Posted&) = default;
};
using PostedList = std::vector<Posted>;

Posted resized(uint64_t node, double w, double h) {
    return {node, ev::Resized{w, h}};
}

// Builds widgets through the toolkit as the core would and records what the backend posts. Tests
// call take() between steps, so that a check covers just the events since the previous one.
class GtkNavHosts : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        // The sink captures this fixture, so it must not be called once the fixture is gone;
        // TearDown drops the backend state before that.
        qev_gtk::set_event_sink([this](uint64_t target, NodeEvent e) {
            posted.push_back({target, std::move(e)});
        });
    }
    void TearDown() override {
        // The references go first, while the backend state that the widgets are registered in
        // still exists.
        held.clear();
        qev_gtk::teardown_backend_state();
    }

    // Builds a widget of the given kind with its props type-erased. The reference stays in `held`
    // until TearDown, so the returned raw pointer remains valid even after the widget is detached
    // from its parent or released by the backend.
    template <class P>
    GtkWidget* make(qev_spec::NodeKind kind, const P& p, uint64_t node = 1) {
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), node);
        held.push_back(*ref);
        return qev_gtk::as_widget(*ref);
    }
    // The place picks the column in a split host: 0 is the sidebar, 1 the content column and 2 the
    // main column.
    GtkWidget* page(uint64_t node, std::string title = "", uint8_t place = 2) {
        return make(PieceKind::NavPage, qev_spec::NavPageProps{std::move(title), place}, node);
    }
    // Hands over the recorded events and leaves the list empty for the next step.
    PostedList take() { return std::exchange(posted, {}); }
    // Runs the posted idle tasks.
    static void settle() {
        // The iterations do not block, so the loop ends even when nothing is ready. It does not
        // wait for a frame or for mapping; tests that need those use iterate_until.
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    }
    // Lays a widget out at a fixed size without a window, so size reports can be tested without a
    // display's frame clock. The -1 means no baseline.
    static void allocate(GtkWidget* widget, int width, int height) {
        GtkAllocation allocation{0, 0, width, height};
        gtk_widget_size_allocate(widget, &allocation, -1);
    }
    // Shows a navigation view (node 9) in a window built as the backend
    // builds its windows: a header bar above the content.
    void show_navigation_view(GtkWidget*& window, GtkWidget*& header, GtkWidget*& view) {
        // The window comes back through the parameters and must be destroyed by the test, since
        // `held` keeps just the view. The result of the wait is not checked here; callers assert
        // that the view is mapped.
        window = gtk_window_new();
        GtkWidget* toolbar = qev_gtk::compat::toolbar_view_new();
        header = adw_header_bar_new();
        qev_gtk::compat::toolbar_view_add_top_bar(toolbar, header);
        view = make(PieceKind::Nav, qev_gtk_test::nav_props(1), 9);
        qev_gtk::compat::toolbar_view_set_content(toolbar, view);
        gtk_window_set_child(GTK_WINDOW(window), toolbar);
        gtk_window_present(GTK_WINDOW(window));
        qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(view); });
    }

    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    std::vector<qev_spec::WidgetRef> held;
    PostedList posted;
};

// Holds for the switcher form alone, whose box has the switcher as its first child and the stack
// as its last.
GtkWidget* stack_of(GtkWidget* box) {
    return gtk_widget_get_last_child(box);
}

std::string visible_name(GtkWidget* box) {
    const char* name = adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(stack_of(box)));
    return name != nullptr ? name : "(none)";
}

// Tells a page that is not in the stack, "(absent)", from one that is there without a title,
// "(untitled)". The child is looked up first because the page object can be asked for only with a
// child of the stack.
std::string stack_title(GtkWidget* box, const char* name) {
    GtkWidget* child = adw_view_stack_get_child_by_name(ADW_VIEW_STACK(stack_of(box)), name);
    if (child == nullptr) return "(absent)";
    const char* title = adw_view_stack_page_get_title(
        adw_view_stack_get_page(ADW_VIEW_STACK(stack_of(box)), child));
    return title != nullptr ? title : "(untitled)";
}

// The requested minimum width, not the allocated one; GTK gives -1 when no request was set.
int request_width(GtkWidget* w) {
    int width = 0, height = 0;
    gtk_widget_get_size_request(w, &width, &height);
    return width;
}

TEST_F(GtkNavHosts, EachModeBuildsItsForm) {
    struct Case {
        uint8_t mode;
        const char* form;
    } cases[] = {{2, "switcher"}, {3, "switcher"}, {1, "view"}, {4, "view"}, {0, "split"}};
    for (const Case& c : cases) {
        GtkWidget* host = make(PieceKind::Nav, qev_gtk_test::nav_props(c.mode));
        // The box test comes first because stack_of reads the last child, which has a meaning only
        // in the switcher form. The split form is recognised by its outer cell.
        const std::string form = GTK_IS_BOX(host) &&
                                         ADW_IS_VIEW_SWITCHER(gtk_widget_get_first_child(host)) &&
                                         ADW_IS_VIEW_STACK(stack_of(host))
                                     ? "switcher"
                                 : qev_gtk::compat::is_navigation_view(host) ? "view"
                                 : qev_gtk::is_cell(host)                    ? "split"
                                                                             : "other";
        EXPECT_EQ(form, c.form) << int(c.mode);
        ASSERT_NE(qev_gtk::nav_host_of(host), nullptr);
    }
    // Unexpected props build the split form, the same as mode 0.
    EXPECT_TRUE(qev_gtk::is_cell(make(PieceKind::Nav, OtherProps{})));
    EXPECT_TRUE(take().empty());
}

// The content column requests its own width up to 220, while the divider starts at the full width:
// 180 gives 180 and 180, 600 gives 220 and 600. A request of 600 would keep the user from
// narrowing the column.
TEST_F(GtkNavHosts, SplitColumnsFollowTheContentWidth) {
    struct Case {
        std::optional<double> content_width;
        bool shown;
        bool content_visible;
        int content_request;
        int divider;
    } cases[] = {
        {std::nullopt, true, false, 220, 300},  // no content column
        {180.0, true, true, 180, 180},
        {600.0, true, true, 220, 600},
        {600.0, false, false, 220, 600},
    };
    for (const Case& c : cases) {
        GtkWidget* outer =
            make(PieceKind::Nav, qev_gtk_test::split_props(c.content_width, c.shown));
        // The host is a cell around two nested panes: the outer one holds the sidebar and the
        // inner pane, and the inner one holds the content column and the main column.
        GtkWidget* outer_paned = gtk_widget_get_first_child(outer);
        ASSERT_TRUE(GTK_IS_PANED(outer_paned));
        GtkWidget* sidebar = gtk_paned_get_start_child(GTK_PANED(outer_paned));
        GtkWidget* inner = gtk_paned_get_end_child(GTK_PANED(outer_paned));
        ASSERT_TRUE(GTK_IS_PANED(inner));
        GtkWidget* content = gtk_paned_get_start_child(GTK_PANED(inner));
        EXPECT_TRUE(gtk_widget_has_css_class(sidebar, "sidebar-pane"));
        EXPECT_EQ(gtk_paned_get_position(GTK_PANED(outer_paned)), 240);
        // Hiding the column leaves its request and divider as they were, as the last row shows, so
        // it can come back at the same width.
        EXPECT_EQ(gtk_widget_get_visible(content), c.content_visible);
        EXPECT_EQ(request_width(content), c.content_request);
        EXPECT_EQ(gtk_paned_get_position(GTK_PANED(inner)), c.divider);
        EXPECT_TRUE(qev_gtk::is_cell(gtk_paned_get_end_child(GTK_PANED(inner))));
    }
}

TEST_F(GtkNavHosts, ViewSwitcherNamesLabelsAndShowsItsPagesQuietly) {
    // Without a menu's node the switcher reports nothing.
    GtkWidget* lone = make(PieceKind::Nav, qev_gtk_test::nav_props(2), 8);
    for (uint64_t i = 0; i < 3; ++i) qev_gtk::attach_child(lone, page(30 + i), i);
    // This page change has no menu to go to; the empty list checked further down covers it as
    // well.
    adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack_of(lone)), "p2");
    EXPECT_EQ(stack_title(lone, "p2"), "(untitled)");

    GtkWidget* box = make(PieceKind::Nav, qev_gtk_test::nav_props(2), 9);
    GtkWidget* first = page(10);
    GtkWidget* second = page(11);
    GtkWidget* third = page(12);
    // A menu below hands over its sections and node: from then on page
    // changes are reported to the menu.
    GtkWidget* menu =
        make(PieceKind::NavMenu, qev_spec::NavMenuProps{std::nullopt, {"A", "B"}, {}}, 40);
    qev_gtk::attach_child(box, first, 0);
    // The menu is attached below a page that is already in the host, so its sections reach the
    // host at this point. The two pages added afterwards still get their titles, which shows that
    // the host keeps the sections.
    qev_gtk::attach_child(first, menu, 0);
    qev_gtk::attach_child(box, second, 1);
    qev_gtk::attach_child(box, third, 2);
    EXPECT_EQ(stack_title(box, "p1"), "A");
    EXPECT_EQ(stack_title(box, "p2"), "B");
    // Page p0 holds the menu itself, so it stays out of the switcher, and section i belongs to
    // page p(i+1). The attached widget sits inside a wrapper, which is the stack's real child.
    GtkWidget* hidden = adw_view_stack_get_child_by_name(ADW_VIEW_STACK(stack_of(box)), "p0");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(hidden));
    EXPECT_EQ(gtk_widget_get_parent(first), hidden);
    EXPECT_EQ(visible_name(box), "p1");
    settle();
    EXPECT_TRUE(take().empty());  // not laid out yet: no sizes, and no page changes

    // The index counts sections, not stack pages: 1 shows p2. The change is the backend's own, so
    // it must not come back as a Selected event.
    qev_gtk::apply_nav_command(box, qev_spec::nav_command::ShowPage{1});
    EXPECT_EQ(visible_name(box), "p2");
    qev_gtk::apply_nav_command(box, qev_spec::nav_command::ShowPage{5});  // no such page
    qev_gtk::apply_nav_command(box, qev_spec::nav_command::Pop{});        // not this form
    EXPECT_EQ(visible_name(box), "p2");
    EXPECT_TRUE(take().empty());
    // A change made directly on the stack stands for a click in the switcher. It goes to the
    // menu's node 40, not to the host's node 9, and p1 is reported as section 0.
    adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack_of(box)), "p1");  // the user
    EXPECT_EQ(take(), (PostedList{{40, ev::Selected{0}}}));

    // Detaching removes the wrapper from the stack as well as the page from the wrapper; otherwise
    // the switcher would keep an empty entry.
    qev_gtk::detach_child(box, third);
    EXPECT_EQ(stack_title(box, "p2"), "(absent)");
    EXPECT_EQ(gtk_widget_get_parent(third), nullptr);
    EXPECT_EQ(qev_gtk::nav_host_of(box)->pages.borrow()->size(), 2u);

    // New rows relabel the pages they name.
    qev_spec::nav_menu_update::Rows rows;
    rows.columns.titles = {"X", "Y"};
    // The update is applied to the menu but relabels the host's stack. The title "Y" has no page
    // left to name, since p2 was detached above.
    qev_gtk::apply_nav_menu_update(menu, qev_spec::NavMenuUpdate(std::move(rows)));
    EXPECT_EQ(stack_title(box, "p1"), "X");
    EXPECT_TRUE(take().empty());
}

TEST_F(GtkNavHosts, SectionIconsComeFromTheIconCacheWithTheBlankIconAsFallback) {
    const qev_test::TempDir temp("qev-nav-icons");
    const std::filesystem::path& dir = temp.path();
    std::filesystem::create_directories(dir / "svg");
    {
        // The source drawing for "radio", the one icon in the list that can be found.
        std::FILE* f = std::fopen((dir / "svg" / "radio.svg").c_str(), "w");
        std::fputs(
            "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
            "<circle cx='12' cy='12' r='8'/></svg>",
            f);
        std::fclose(f);
    }
    // Both variables point into the temporary directory, so the test neither finds the user's
    // icons nor writes to the user's cache.
    qev_test::ScopedEnv svg_root("QEV_VECTOR_SVG_ROOT", (dir / "svg").c_str());
    qev_test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").c_str());

    GtkWidget* box = make(PieceKind::Nav, qev_gtk_test::nav_props(2), 9);
    for (uint64_t i = 0; i < 4; ++i) qev_gtk::attach_child(box, page(10 + i), i);
    // Titles and icons run in parallel, and entry i goes to page p(i+1). Four pages are needed for
    // three sections because p0 has none.
    qev_gtk::relabel_sections(stack_of(box), {"Radio", "Unknown", "None"},
                              {std::string("radio"), std::string("no-such-icon"), std::nullopt});
    auto icon = [&](const char* name) -> std::string {
        AdwViewStack* stack = ADW_VIEW_STACK(stack_of(box));
        const char* shown = adw_view_stack_page_get_icon_name(
            adw_view_stack_get_page(stack, adw_view_stack_get_child_by_name(stack, name)));
        return shown != nullptr ? shown : "(none)";
    };
    EXPECT_EQ(icon("p1"), "radio-symbolic");
    // A name without a drawing and a section without an icon end the same way, with the blank
    // icon.
    EXPECT_EQ(icon("p2"), "qev-blank-symbolic");
    EXPECT_EQ(icon("p3"), "qev-blank-symbolic");
}

TEST_F(GtkNavHosts, ViewSwitcherPagesLearnTheStackSize) {
    GtkWidget* box = make(PieceKind::Nav, qev_gtk_test::nav_props(2));
    qev_gtk::attach_child(box, page(10), 0);
    qev_gtk::attach_child(box, page(11), 1);
    settle();
    EXPECT_TRUE(take().empty());  // reports nothing before the host has a size
    allocate(box, 800, 600);
    // The height is read from the stack because the switcher above it takes part of the 600
    // pixels. The pages must learn what is left, not the height of the host.
    const double height = gtk_widget_get_height(stack_of(box));
    ASSERT_GT(height, 0);
    // Node 10 is in the hidden page p0, which gets no allocation, so layout alone reports nothing
    // for it.
    EXPECT_EQ(take(), (PostedList{resized(11, 800, height)}));  // the shown page's cell
    allocate(box, 800, 600);
    EXPECT_TRUE(take().empty());  // same size: nothing new

    // Placing the host reports the size to its pages again, unchanged or not, and this is how the
    // hidden page learns it too.
    qev_gtk::move_child(box, {0, 0, 800, 600});
    settle();
    EXPECT_EQ(take(), (PostedList{resized(10, 800, height), resized(11, 800, height)}));
}

TEST_F(GtkNavHosts, NavigationViewPushesPopsAndReportsOnlyTheUsersBack) {
    GtkWidget* view = make(PieceKind::Nav, qev_gtk_test::nav_props(1), 9);
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::CanPop{true});  // no pages: nothing
    // Such a page has an empty title; the view shows "Qev" in its place, as checked below.
    GtkWidget* root = make(PieceKind::NavPage, OtherProps{}, 10);           // empty title, place 2
    qev_gtk::attach_child(view, root, 0);
    // Despite its name, CanPop{true} holds the user's back and CanPop{false} lets it through.
    // Neither keeps the backend from pushing or popping pages.
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::CanPop{true});
    qev_gtk::attach_child(view, page(11, "Second"), 1);
    using qev_gtk::compat::navigation_page_get_title;
    using qev_gtk::compat::navigation_view_top_page;
    ASSERT_EQ(qev_gtk::compat::navigation_view_depth(view), 2u);
    EXPECT_EQ(navigation_page_get_title(
                  qev_gtk::nav_host_of(view)->pages.borrow()->front().page_object.get()),
              "Qev");
    EXPECT_EQ(navigation_page_get_title(navigation_view_top_page(view)), "Second");

    // The visible depth falls to 1 at once, but the page's record stays. View depth and record
    // count may therefore differ between a Pop and the detach that follows it.
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::Pop{});  // the backend's own pop
    EXPECT_EQ(qev_gtk::compat::navigation_view_depth(view), 1u);
    EXPECT_EQ(qev_gtk::nav_host_of(view)->pages.borrow()->size(),
              2u);  // until the core detaches it

    // The index is 2, not 1, because the popped page still has its record.
    qev_gtk::attach_child(view, page(12, "Third"), 2);
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::CanPop{true});
    EXPECT_FALSE(qev_gtk::compat::navigation_view_go_back(view));  // held
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::CanPop{false});
    EXPECT_TRUE(qev_gtk::compat::navigation_view_go_back(view));   // the user's back
    EXPECT_FALSE(qev_gtk::compat::navigation_view_go_back(view));  // never the root
    settle();
    // One event for three attempts to go back: the held one and the one at the root post nothing,
    // and neither did the earlier Pop.
    EXPECT_EQ(take(), (PostedList{{9, ev::Popped{1}}}));
}

TEST_F(GtkNavHosts, NavigationViewBackButtonInTheHeaderBarIsTheUsersBack) {
    GtkWidget *window, *header, *view;
    show_navigation_view(window, header, view);
    ASSERT_TRUE(gtk_widget_get_mapped(view));

    // The button belongs to the view but is placed in the header bar outside it, which is why this
    // test needs a whole window.
    GtkWidget* back = qev_gtk::compat::navigation_view_back_button(view);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gtk_widget_get_ancestor(back, ADW_TYPE_HEADER_BAR), header);
    qev_gtk::attach_child(view, page(10, "Root"), 0);
    EXPECT_FALSE(gtk_widget_get_visible(back));  // one page: nothing to go back to
    qev_gtk::attach_child(view, page(11, "Second"), 1);
    EXPECT_TRUE(gtk_widget_get_visible(back));

    // Going back locked hides it; unlocked shows it again.
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::CanPop{true});
    // The button shows when two conditions hold together: a page lies above the root and going
    // back is not held. The steps here change one of them at a time.
    EXPECT_FALSE(gtk_widget_get_visible(back));
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::CanPop{false});
    EXPECT_TRUE(gtk_widget_get_visible(back));

    g_signal_emit_by_name(back, "clicked");
    settle();
    EXPECT_EQ(take(), (PostedList{{9, ev::Popped{1}}}));
    EXPECT_EQ(qev_gtk::compat::navigation_view_depth(view), 1u);
    EXPECT_FALSE(gtk_widget_get_visible(back));
    // Emitting the signal works on a hidden button too, so this checks that the handler itself
    // refuses to pop the root and does not rely on the button being out of sight.
    g_signal_emit_by_name(back, "clicked");  // the root stays
    settle();
    EXPECT_TRUE(take().empty());

    // A pop by the backend hides it too, and posts nothing.
    qev_gtk::attach_child(view, page(12, "Third"), 2);
    EXPECT_TRUE(gtk_widget_get_visible(back));
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::Pop{});
    EXPECT_FALSE(gtk_widget_get_visible(back));
    settle();
    EXPECT_TRUE(take().empty());

    // TearDown knows nothing of this window, so it is destroyed here, and pending work runs while
    // the sink and the backend state still exist.
    gtk_window_destroy(GTK_WINDOW(window));
    qev_gtk_test::run_pending();
}

TEST_F(GtkNavHosts, NavigationViewTitlesTheHeaderBarWhileAPageIsAboveTheRoot) {
    GtkWidget *window, *header, *view;
    show_navigation_view(window, header, view);
    ASSERT_TRUE(gtk_widget_get_mapped(view));
    // What the header bar shows: its window's title (nothing) or a page's.
    const auto shown = [&]() -> std::optional<std::string> {
        GtkWidget* title = adw_header_bar_get_title_widget(ADW_HEADER_BAR(header));
        if (title == nullptr) return std::nullopt;
        EXPECT_TRUE(ADW_IS_WINDOW_TITLE(title));
        EXPECT_TRUE(gtk_widget_get_mapped(title));
        return adw_window_title_get_title(ADW_WINDOW_TITLE(title));
    };

    qev_gtk::attach_child(view, page(10, "Root"), 0);
    EXPECT_EQ(shown(), std::nullopt) << "the root page leaves the window's title";
    qev_gtk::attach_child(view, page(11, "Second"), 1);
    settle();
    EXPECT_EQ(shown(), "Second");
    // The new title goes to the page on top, and the header bar follows without another push.
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::PageTitle{"Renamed", false});
    settle();
    EXPECT_EQ(shown(), "Renamed");
    // An empty title becomes "Qev", as it does for a page built without one, so the bar does not
    // go blank.
    qev_gtk::apply_nav_command(view, qev_spec::nav_command::PageTitle{"", false});
    EXPECT_EQ(shown(), "Qev");

    g_signal_emit_by_name(qev_gtk::compat::navigation_view_back_button(view), "clicked");
    settle();
    EXPECT_EQ(shown(), std::nullopt) << "going back shows the window's title again";

    // Hidden, the view gives the header bar back; shown again, it titles it.
    qev_gtk::attach_child(view, page(12, "Third"), 2);
    settle();
    EXPECT_EQ(shown(), "Third");
    gtk_widget_set_visible(view, FALSE);
    // The title is given back as soon as the view is hidden, without a turn of the main loop.
    // Showing it again takes effect on mapping, so the wait below is needed.
    EXPECT_EQ(shown(), std::nullopt);
    gtk_widget_set_visible(view, TRUE);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(view); }));
    EXPECT_EQ(shown(), "Third");

    gtk_window_destroy(GTK_WINDOW(window));
    qev_gtk_test::run_pending();
}

TEST_F(GtkNavHosts, SplitPagesLandInTheColumnOfTheirPlaceAndLeaveCleanly) {
    GtkWidget* outer = make(PieceKind::Nav, qev_gtk_test::split_props(300.0, true));
    GtkWidget* outer_paned = gtk_widget_get_first_child(outer);
    GtkWidget* inner = gtk_paned_get_end_child(GTK_PANED(outer_paned));
    // The columns in the order of their place numbers, so columns[2] is the main column.
    GtkWidget* columns[] = {gtk_paned_get_start_child(GTK_PANED(outer_paned)),
                            gtk_paned_get_start_child(GTK_PANED(inner)),
                            gtk_paned_get_end_child(GTK_PANED(inner))};
    GtkWidget* sidebar = page(10, "Side", 0);
    GtkWidget* content = page(11, "List", 1);
    GtkWidget* main = page(12, "Main", 2);
    GtkWidget* other = make(PieceKind::NavPage, OtherProps{}, 13);
    // Place 7 names no column; such a page goes to the main column, like one with unexpected
    // props.
    GtkWidget* odd = page(14, "Odd", 7);
    // The index is 0 for all five, so the page's place alone decides the column.
    for (GtkWidget* p : {sidebar, content, main, other, odd}) qev_gtk::attach_child(outer, p, 0);
    EXPECT_EQ(gtk_widget_get_parent(sidebar), columns[0]);
    EXPECT_EQ(gtk_widget_get_parent(content), columns[1]);
    EXPECT_EQ(gtk_widget_get_parent(main), columns[2]);
    EXPECT_EQ(gtk_widget_get_parent(other), columns[2]);
    EXPECT_EQ(gtk_widget_get_parent(odd), columns[2]);
    {
        const std::optional<qev_gtk::NavPageRegistration> registration =
            qev_gtk::nav_page_of(other);
        ASSERT_TRUE(registration);
        EXPECT_EQ(registration->title, "");
        EXPECT_EQ(registration->place, 2);
    }
    // A page fills its column. A size request set by this move would limit how far the column can
    // shrink, so the width request must stay at -1.
    qev_gtk::move_child(main, {5, 5, 10, 10});  // placed by its host: ignored
    EXPECT_EQ(request_width(main), -1);

    allocate(outer, 1200, 800);
    settle();
    PostedList sizes = take();
    ASSERT_FALSE(sizes.empty());
    const int main_width = gtk_widget_get_width(columns[2]);
    EXPECT_GT(main_width, 0);
    // The search allows for other events in the list, since all the pages report and a page may do
    // so more than once during layout.
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), resized(12, main_width, 800)), sizes.end());
    EXPECT_NE(
        std::find(sizes.begin(), sizes.end(), resized(10, gtk_widget_get_width(columns[0]), 800)),
        sizes.end());

    qev_gtk::detach_child(outer, content);
    EXPECT_EQ(gtk_widget_get_parent(content), nullptr);
    EXPECT_EQ(qev_gtk::nav_host_of(outer)->pages.borrow()->size(), 4u);
}

TEST_F(GtkNavHosts, MainColumnWidthWithoutAllocationSubtractsTheOtherColumns) {
    // A hand-filled record in place of a built host. Its panes are never allocated and have no
    // width, so column_width must work from the recorded numbers.
    qev_gtk::SplitRecord split;
    auto outer = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    auto panes = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    allocate(outer.get(), 1200, 800);
    split.outer_paned = outer.get();
    split.sidebar_pane = split.content_pane = split.main_pane = panes.get();
    split.sidebar_width = 240;
    split.content_width = 300;
    split.content_shown = true;
    // 1200 - (240 + 1) - (300 + 1) = 658: each column beside the main one costs its width and one
    // pixel for the divider.
    EXPECT_EQ(qev_gtk::column_width(split, 2), 658);
    EXPECT_EQ(qev_gtk::column_width(split, 0), 240);
    EXPECT_EQ(qev_gtk::column_width(split, 1), 300);
    split.sidebar_collapsed = true;
    split.content_shown = false;
    // With the sidebar collapsed and the content hidden, nothing is subtracted, dividers included.
    // Place 9 is treated as the main column.
    EXPECT_EQ(qev_gtk::column_width(split, 9), 1200);
}

TEST_F(GtkNavHosts, SplitDividersKeepTheirLimitsAndTheSidebarCollapsesByItself) {
    GtkWidget* outer = make(PieceKind::Nav, qev_gtk_test::split_props(600.0, true));
    auto window = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_window_new());
    gtk_window_set_child(GTK_WINDOW(window.get()), outer);
    // The window is wide enough for both dividers to reach their upper limits, so a position that
    // is cut back shows the limit and not a lack of room.
    gtk_window_set_default_size(GTK_WINDOW(window.get()), 1400, 700);
    gtk_window_present(GTK_WINDOW(window.get()));
    GtkPaned* outer_paned = GTK_PANED(gtk_widget_get_first_child(outer));
    GtkPaned* inner = GTK_PANED(gtk_paned_get_end_child(outer_paned));
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_width(outer) >= 1400; }));
    const std::shared_ptr<qev_gtk::SplitRecord> split = qev_gtk::nav_host_of(outer)->split;

    // 450 lies above the sidebar's limit of 400. The correction may come after the call returns,
    // so the test waits for the position before it reads the record.
    gtk_paned_set_position(outer_paned, 450);
    ASSERT_TRUE(
        qev_gtk_test::iterate_until([&] { return gtk_paned_get_position(outer_paned) == 400; }));
    EXPECT_EQ(split->sidebar_width, 400);
    gtk_paned_set_position(outer_paned, 200);
    settle();
    EXPECT_EQ(split->sidebar_width, 200);
    // The content column has a limit of its own, 600, and the record must hold the corrected width
    // rather than the 700 asked for.
    gtk_paned_set_position(inner, 700);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_paned_get_position(inner) == 600; }));
    EXPECT_EQ(split->content_width, 600);
    gtk_window_destroy(GTK_WINDOW(window.get()));

    // The collapse follows the outer cell's width.
    GtkWidget* plain = make(PieceKind::Nav, qev_gtk_test::nav_props(0));
    GtkWidget* sidebar = gtk_paned_get_start_child(GTK_PANED(gtk_widget_get_first_child(plain)));
    GtkWidget* plain_inner = gtk_paned_get_end_child(GTK_PANED(gtk_widget_get_first_child(plain)));
    // The thresholds depend on how narrow the inner columns can get, which varies with the theme,
    // so that minimum is measured instead of written down.
    int inner_minimum = 0, natural = 0;
    gtk_widget_measure(plain_inner, GTK_ORIENTATION_HORIZONTAL, -1, &inner_minimum, &natural,
                       nullptr, nullptr);
    // The sidebar stays while 160 pixels and a 1 pixel divider fit beside the inner minimum. It
    // returns when its full 240 pixels and 25 more fit. With an inner minimum of 400 that means
    // collapsing below 561 and returning at 665; the gap keeps the pane from flickering near one
    // width.
    const int collapse_below = inner_minimum + 160 + 1;
    const int expand_at = inner_minimum + 240 + 25;
    struct Step {
        int width;
        bool visible;
    } steps[] = {{collapse_below, true},
                 {collapse_below - 1, false},
                 {expand_at - 1, false},
                 {expand_at, true}};
    for (const Step& s : steps) {
        allocate(plain, s.width, 500);
        settle();
        EXPECT_EQ(gtk_widget_get_visible(sidebar), s.visible) << s.width;
    }
    // The collapse must not overwrite the remembered width, so the divider is back at 240.
    EXPECT_EQ(gtk_paned_get_position(GTK_PANED(gtk_widget_get_first_child(plain))), 240);

    // The sidebar toggle hides the pane and brings it back at its width.
    EXPECT_TRUE(qev_gtk::toggle_sidebar(plain));
    EXPECT_FALSE(gtk_widget_get_visible(sidebar));
    allocate(plain, expand_at + 100, 500);  // hidden wins over the collapse
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(sidebar));
    EXPECT_TRUE(qev_gtk::toggle_sidebar(plain));
    EXPECT_TRUE(gtk_widget_get_visible(sidebar));
    // A switcher has no sidebar; false tells the caller that nothing was toggled.
    EXPECT_FALSE(qev_gtk::toggle_sidebar(make(PieceKind::Nav, qev_gtk_test::nav_props(2))));
}

TEST_F(GtkNavHosts, InspectorChildrenGoToTheirSideAndLearnTheirColumnSize) {
    GtkWidget* outer = make(PieceKind::Inspector, qev_spec::InspectorProps{300.0, true, 0});
    GtkWidget* paned = gtk_widget_get_first_child(outer);
    ASSERT_TRUE(GTK_IS_PANED(paned));
    GtkWidget* main_cell = gtk_paned_get_start_child(GTK_PANED(paned));
    GtkWidget* pane_cell = gtk_paned_get_end_child(GTK_PANED(paned));
    // With just the end child resizable, GtkPaned does not move the divider by itself when the
    // width grows, so the position checked below is the host's own doing.
    EXPECT_TRUE(gtk_paned_get_resize_end_child(GTK_PANED(paned)));
    EXPECT_FALSE(gtk_paned_get_resize_start_child(GTK_PANED(paned)));
    // The request is the smallest width of the pane, well below the 300 it opens with, so the user
    // can still narrow it.
    EXPECT_EQ(request_width(pane_cell), 160);

    GtkWidget* main = make(PieceKind::InspectorPane, qev_spec::InspectorPaneProps{0}, 20);
    GtkWidget* side = make(PieceKind::InspectorPane, qev_spec::InspectorPaneProps{1}, 21);
    // Side 0 is the main area and 1 the pane, whatever the index. Side 2 leaves it to the attach
    // index: 0 goes to the main area and 1 to the pane.
    GtkWidget* automatic_main = make(PieceKind::InspectorPane, qev_spec::InspectorPaneProps{2}, 22);
    GtkWidget* automatic_side = make(PieceKind::InspectorPane, qev_spec::InspectorPaneProps{2}, 23);
    qev_gtk::attach_child(outer, main, 0);
    qev_gtk::attach_child(outer, side, 0);
    qev_gtk::attach_child(outer, automatic_main, 0);
    qev_gtk::attach_child(outer, automatic_side, 1);
    EXPECT_EQ(gtk_widget_get_parent(main), main_cell);
    EXPECT_EQ(gtk_widget_get_parent(side), pane_cell);
    EXPECT_EQ(gtk_widget_get_parent(automatic_main), main_cell);
    EXPECT_EQ(gtk_widget_get_parent(automatic_side), pane_cell);
    GtkWidget* stranger = gtk_fixed_new();
    // The attach fails before a parent takes the widget, so the test owns the reference itself and
    // drops it afterwards.
    g_object_ref_sink(stranger);
    // The inner handler checks the message and throws again, because EXPECT_THROW alone looks at
    // the type.
    EXPECT_THROW(
        {
            try {
                qev_gtk::attach_child(outer, stranger, 0);
            } catch (const qev::Panic& p) {
                EXPECT_STREQ(p.what(), "qev_gtk: a child of an inspector has no pane registration");
                throw;
            }
        },
        qev::Panic);
    g_object_unref(stranger);
    settle();
    EXPECT_TRUE(take().empty());  // no size yet

    allocate(outer, 1000, 500);
    EXPECT_EQ(gtk_paned_get_position(GTK_PANED(paned)), 699);  // 1000 - 300 - 1
    settle();
    const PostedList sizes = take();
    for (uint64_t node : {20, 22})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(),
                            resized(node, gtk_widget_get_width(main_cell), 500)),
                  sizes.end())
            << node;
    // A direct report posts one size for each attached child in attach order, even when nothing
    // has changed. The whole list can therefore be compared, unlike the one after layout.
    qev_gtk::report_size(outer);
    const double pane_width = gtk_widget_get_width(pane_cell);
    // The main width is what the pane and the 1 pixel divider leave of 1000, so the sizes told to
    // the children add up to the host's width.
    const double main_width = 1000 - (pane_width + 1);
    EXPECT_EQ(take(), (PostedList{resized(20, main_width, 500), resized(21, pane_width, 500),
                                  resized(22, main_width, 500), resized(23, pane_width, 500)}));

    qev_gtk::detach_child(outer, automatic_side);
    EXPECT_EQ(gtk_widget_get_parent(automatic_side), nullptr);
    qev_gtk::report_size(outer);
    // The detached child must drop out of the reports, which leaves three of the four.
    EXPECT_EQ(take().size(), 3u);

    // Other props: a hidden pane at the end, 280 wide.
    GtkWidget* plain = make(PieceKind::Inspector, OtherProps{});
    GtkWidget* plain_pane = gtk_paned_get_end_child(GTK_PANED(gtk_widget_get_first_child(plain)));
    EXPECT_FALSE(gtk_widget_get_visible(plain_pane));
    EXPECT_EQ(qev_gtk::inspector_of(plain)->state.borrow()->pane_width, 280.0);
}

TEST_F(GtkNavHosts, CoverIsRegisteredHiddenAndForgottenAtRelease) {
    GtkWidget* cover = make(PieceKind::Cover, OtherProps{}, 77);
    EXPECT_FALSE(gtk_widget_get_visible(cover));
    EXPECT_EQ(qev_gtk::cover_node_of(cover), 77u);
    // Release ends the backend's registration, not the widget: `held` still owns a reference, so
    // the lookup below may use the pointer.
    qev_gtk::release_widget(nullptr, cover);
    EXPECT_EQ(qev_gtk::cover_node_of(cover), std::nullopt);

    GtkWidget* view = make(PieceKind::Nav, qev_gtk_test::nav_props(1));
    GtkWidget* root = page(10);
    qev_gtk::attach_child(view, root, 0);
    // The page is released while it is still attached, so release has to take it out of its host
    // first. The host follows, and its record must be gone as well.
    qev_gtk::release_widget(nullptr, root);
    EXPECT_EQ(gtk_widget_get_parent(root), nullptr);
    qev_gtk::release_widget(nullptr, view);
    EXPECT_EQ(qev_gtk::nav_host_of(view), nullptr);
}

}  // namespace
