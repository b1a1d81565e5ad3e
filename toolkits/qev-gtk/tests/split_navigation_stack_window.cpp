// The split navigation in a real window, driven by the X server's own input:
// three sections picked by clicks on the sidebar's rows, a page stack in one
// of them whose pages are pushed by a click and popped by the header bar's
// back button and by Alt+Left, and the section picked last shown again when
// the navigation is built anew from the preferences file.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/compat/navigation.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/nav/nav_store.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_part_prefs/prefs_nav_store.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/nav_split.hpp"
#include "qev_pieces/page_stack.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/sections.hpp"
#include "qev_test/stderr_capture.hpp"
#include "qev_test/temp_dir.hpp"

// Last: the X input harness brings in Xlib, whose macros break headers after it.
// clang-format off
#include "qev_gtk_test/gtk_server_input.hpp"
#include "qev_gtk_test/widget_walk.hpp"
// clang-format on

// Last: Xlib's macros would clash with names in the headers above.

namespace {

using namespace qev_core;
using namespace qev_core::tree;
using namespace qev_pieces;

using qev_test::Section;

// A page of the stack, named by its key.
struct Detail {
    std::string name;
    std::string to_key() const { return name; }
    static std::optional<Detail> from_key(const std::string& key) {
        return key.empty() ? std::nullopt : std::optional<Detail>(Detail{key});
    }
    std::string title() const { return "Detail " + name; }
    friend bool operator==(const Detail&, const Detail&) = default;
};

using qev_gtk_test::first_descendant_where;

class GtkSplitNavigationStack : public ::testing::Test {
  protected:
    void SetUp() override {
        config_env.emplace("XDG_CONFIG_HOME", config_root.c_str());
        qev_part_prefs::install_prefs_nav_store();
    }
    void TearDown() override {
        if (started) stop();
        qev_core::nav::set_nav_store(nullptr);
        config_env.reset();
    }

    // Builds the navigation in a new window, as a start of the application
    // does: the selection and the stack's pages begin empty.
    void start() {
        host.open(1200, 800, true);
        started = true;
        nav_owner = qev_reactive::create_child_owner_of(host.owner);
        qev_gtk::set_event_sink(
            [](uint64_t target, NodeEvent e) { post_event(target, std::move(e)); });
        selection = qev_reactive::Signal<Section>::create(Section{"browse"});
        details = qev_reactive::Signal<std::vector<Detail>>::create({});

        const PageConstructor browse([details = details] {
            Children root;
            root.push_back(Label(TextSource(std::string("Browse root"))));
            root.push_back(Button(TextSource(std::string("Open"))).on_press([details] {
                details.update([](std::vector<Detail>& l) { l.push_back(Detail{"station"}); });
            }));
            return PageStack<Detail>(details,
                                     Piece(Container(8.0, Alignment::Start, std::move(root))))
                .page_builder(PageStack<Detail>::Builder([](const Detail& d) {
                    Children page;
                    page.push_back(Label(TextSource(d.title())));
                    page.push_back(Button(TextSource(std::string("Stay"))));
                    return Container(8.0, Alignment::Start, std::move(page));
                }))
                .root_title("Browse");
        });
        auto nav = NavSplit<Section>(selection)
                       .entry(Section{"browse"}, "Browse", "", browse)
                       .entry(Section{"search"}, "Search", "", page("Search page"))
                       .entry(Section{"library"}, "Library", "", page("Library page"))
                       .persist_key("test.section")
                       .sidebar_title("Radio");
        qev_reactive::with_owner(nav_owner, [&] { return std::move(nav).build(root_node()); });
        with_tree([](NativeTree& t) { t.flush(); });
        gtk_window_present(GTK_WINDOW(host.window));
    }
    void stop() {
        // The navigation goes while the tree is still there.
        qev_reactive::dispose_owner(nav_owner);
        qev_gtk::set_event_sink({});
        qev_core::nav::reset();
        host.close();
        started = false;
    }

    static PageConstructor page(std::string text) {
        return PageConstructor([text] { return Label(TextSource(text)); });
    }
    // Runs the main loop, handing what the widgets report to the tree, until
    // `done` answers true or the deadline passes.
    static bool until(const std::function<bool()>& done) {
        return qev_gtk_test::iterate_until(
            [&] {
                drain_events();
                qev_reactive::flush_effects();
                with_tree([](NativeTree& t) { t.flush(); });
                return done();
            },
            std::chrono::milliseconds(5000));
    }
    GtkWidget* label(const std::string& text) const {
        return first_descendant_where(host.window, [&](GtkWidget* w) {
            return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w));
        });
    }
    bool shows(const std::string& text) const {
        GtkWidget* found = label(text);
        return found && gtk_widget_get_mapped(found);
    }
    GtkWidget* button(const std::string& text) const {
        return first_descendant_where(host.window, [&](GtkWidget* w) {
            const char* l = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
            return l && text == l && gtk_widget_get_mapped(w);
        });
    }
    GtkListBox* sidebar() const {
        return GTK_LIST_BOX(
            first_descendant_where(host.window, [](GtkWidget* w) { return GTK_IS_LIST_BOX(w); }));
    }
    std::optional<int> selected_row() const {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(sidebar());
        return row ? std::optional<int>(gtk_list_box_row_get_index(row)) : std::nullopt;
    }
    // Clicks the sidebar's row and waits for its section's page.
    void pick(int row, const std::string& shown) {
        GtkWidget* widget = GTK_WIDGET(gtk_list_box_get_row_at_index(sidebar(), row));
        ASSERT_NE(widget, nullptr);
        input.click(widget);
        ASSERT_TRUE(until([&] { return shows(shown); })) << shown;
        EXPECT_EQ(selected_row(), std::optional<int>(row));
    }
    // Clicks "Open" on the stack's root and waits for the pushed page.
    void push() {
        GtkWidget* open = nullptr;
        ASSERT_TRUE(until([&] { return (open = button("Open")) != nullptr; }));
        input.click(open);
        ASSERT_TRUE(until([&] { return shows("Detail station") && !shows("Browse root"); }));
        EXPECT_EQ(details.get_untracked(), std::vector<Detail>{Detail{"station"}});
    }
    GtkWidget* stack_view() const {
        return first_descendant_where(
            host.window, [](GtkWidget* w) { return qev_gtk::compat::is_navigation_view(w); });
    }
    // The stack is back at its root, with nothing left to go back to.
    void expect_root() {
        ASSERT_TRUE(until([&] { return shows("Browse root") && !label("Detail station"); }));
        EXPECT_TRUE(details.get_untracked().empty());
        GtkWidget* view = stack_view();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(qev_gtk::compat::navigation_view_depth(view), 1u);
        EXPECT_FALSE(gtk_widget_get_visible(qev_gtk::compat::navigation_view_back_button(view)));
    }

    qev_test::TempDir config_dir{"qev-gtk-nav-stack"};
    std::filesystem::path config_root = config_dir.path();
    std::optional<qev_test::ScopedEnv> config_env;
    qev_gtk_test::ServerInput input;
    qev_gtk_test::TreeWindow host;
    bool started = false;
    qev_reactive::OwnerKey nav_owner{};
    qev_reactive::Signal<Section> selection =
        qev_reactive::Signal<Section>::create(Section{"browse"});
    qev_reactive::Signal<std::vector<Detail>> details =
        qev_reactive::Signal<std::vector<Detail>>::create({});
};

TEST_F(GtkSplitNavigationStack, SidebarBackButtonAltLeftAndTheStoredSectionOnTheNextStart) {
    // Input made at the server reaches whatever window is under the pointer
    // or has the focus: on a display other tests share, that may be theirs.
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    start();
    ASSERT_TRUE(until(
        [&] { return shows("Browse root") && gtk_widget_get_mapped(GTK_WIDGET(sidebar())); }));
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(host.window));
    EXPECT_EQ(selected_row(), std::optional<int>(0));

    // Sections from the sidebar, the stack's section last.
    pick(1, "Search page");
    EXPECT_FALSE(shows("Browse root"));
    EXPECT_EQ(selection.get_untracked().name, "search");
    pick(2, "Library page");
    EXPECT_FALSE(shows("Search page"));
    pick(0, "Browse root");
    EXPECT_FALSE(shows("Library page"));

    // A pushed page goes with the header bar's back button...
    push();
    GtkWidget* view = stack_view();
    ASSERT_NE(view, nullptr);
    GtkWidget* back = qev_gtk::compat::navigation_view_back_button(view);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gtk_widget_get_ancestor(back, ADW_TYPE_HEADER_BAR), host.header);
    ASSERT_TRUE(
        until([&] { return gtk_widget_get_mapped(back) && gtk_widget_get_width(back) > 0; }));
    input.click(back);
    expect_root();

    // ...and with Alt+Left, typed while the page has the focus.
    push();
    GtkWidget* stay = button("Stay");
    ASSERT_NE(stay, nullptr);
    ASSERT_TRUE(gtk_widget_grab_focus(stay));
    input.chord(host.window, {XK_Alt_L, XK_Left});
    expect_root();

    // The section picked last is stored, and the next start shows it.
    pick(2, "Library page");
    ASSERT_TRUE(
        until([] { return qev_part_prefs::prefs_get("qev.nav.test.section") == "library"; }));
    stop();
    start();
    ASSERT_TRUE(until([&] { return shows("Library page"); }));
    EXPECT_EQ(selection.get_untracked().name, "library");
    EXPECT_EQ(selected_row(), std::optional<int>(2));
    EXPECT_FALSE(shows("Browse root"));
}

}  // namespace
