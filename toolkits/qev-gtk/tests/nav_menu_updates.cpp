// Navigation-menu updates rebuild the rows and move the selection without
// reporting either back as node events; later user selections still are.
#include "lib/nav/nav_menu_updates.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/kinds/apply_props.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/menu/menu_entry.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_test/stderr_capture.hpp"

using qev_spec::PieceKind;

namespace {

namespace menu = qev_spec::nav_menu_update;
using qev_core::tree::NodeEvent;

// Builds a navigation menu through the toolkit's own build call, changes it through property
// updates, and reads the outcome back from the GTK list box. Setup starts with three rows and row
// 1 selected, and the event sink gathers what the backend reports into one list. The tests then
// compare that list after two kinds of selection change: an applied update, which should add
// nothing, and a direct select on the list box, which stands for the user. The last test puts the
// menu in a window, since its checks depend on widgets being mapped.
class GtkNavMenuUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        // The sink is in place before the build, so a selection reported while the menu is being
        // built would show up in the list as well.
        qev_gtk::set_event_sink([this](uint64_t, NodeEvent e) { events.push_back(std::move(e)); });
        qev_spec::NavMenuProps p;
        p.titles = {"Home", "Search", "Library"};
        p.selected = 1;
        auto ref = qev_gtk::build_widget(toolkit, PieceKind::NavMenu, qev::AnyRef::to(p), 7);
        // A failed assertion in setup makes googletest skip the test body, so the tests can use
        // the held menu and its list box without checking them again.
        ASSERT_TRUE(ref.has_value());
        held = *ref;
        outer = qev_gtk::as_widget(held);
        list_box = GTK_LIST_BOX(qev_gtk_test::first_of_type(outer, GTK_TYPE_LIST_BOX));
        ASSERT_NE(list_box, nullptr);
    }
    void TearDown() override {
        // The menu is let go first, while the backend state still exists.
        held = {};
        qev_gtk::teardown_backend_state();
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        // GTK returns null for the first index past the last row, which ends the loop. A row whose
        // child is not a label, such as the box of a typed row, gives "?", so this helper suits
        // plain rows.
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(list_box, i); ++i) {
            GtkWidget* label = gtk_list_box_row_get_child(row);
            out.emplace_back(GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "?");
        }
        return out;
    }
    // Empty means that no row is selected, which keeps that case apart from row 0.
    std::optional<int> selected() {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(list_box);
        if (row == nullptr) return std::nullopt;
        return gtk_list_box_row_get_index(row);
    }
    void apply(const qev_spec::NavMenuUpdate& update) {
        // Rows and Select both convert to a NavMenuUpdate at the call, so the wrapped type is the
        // same for either and differs from the NavMenuProps used for building.
        qev_gtk::apply_props(toolkit, held, PieceKind::NavMenu, qev::AnyRef::to(update));
    }
    static menu::Rows rows(std::vector<std::string> titles, std::optional<int64_t> selected) {
        menu::Rows r;
        r.selected = selected;
        r.columns.titles = std::move(titles);
        return r;
    }

    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    qev_spec::WidgetRef held;
    GtkWidget* outer = nullptr;
    GtkListBox* list_box = nullptr;
    std::vector<NodeEvent> events;
};

TEST_F(GtkNavMenuUpdates, RowsAreRebuiltAndSelectedQuietly) {
    apply(rows({"A", "B", "C", "D"}, 3));
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(selected(), 3);
    // An index beyond the rows selects none.
    apply(rows({"A", "B", "C"}, 5));
    EXPECT_EQ(selected(), std::nullopt);
    // Select keeps the rows and moves the selection, here from none to the first of the three.
    apply(menu::Select{0});
    EXPECT_EQ(selected(), 0);
    // Row 0 was selected before, so this shows that a rebuild without a selection does not carry
    // the old index over to the new row.
    apply(rows({"X"}, std::nullopt));
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(events.empty());

    // Without a proposed height, as tall as its rows are drawn.
    const qev_core::Size size = qev_gtk::measure_label(toolkit, held, PieceKind::NavMenu, {});
    int natural = 0;
    // The content is measured instead of the scrolled window, which need not ask for its content's
    // full height. The -1 leaves the width open.
    gtk_widget_measure(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(qev_gtk::as_widget(held))),
                       GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    // Rules out two zero heights passing the comparison below.
    EXPECT_GT(natural, 0);
    EXPECT_EQ(size, (qev_core::Size{220, static_cast<double>(natural)}));
}

TEST_F(GtkNavMenuUpdates, TheUsersReturnToThePreviousRowIsReportedAfterAQuietSelection) {
    // Built with row 1 selected; the backend moves to row 2 quietly, so the
    // user's pick of row 1 is new and reported.
    apply(menu::Select{2});
    // Selecting on the list box directly goes past apply, so the backend sees it as a user's pick.
    // Had it still remembered row 1 from the build, it could take this for no change.
    gtk_list_box_select_row(list_box, gtk_list_box_get_row_at_index(list_box, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], NodeEvent(qev_core::tree::events::Selected{1}));
}

using qev_gtk_test::children_of;

TEST_F(GtkNavMenuUpdates, TypedRowsShowTheirHeadingIconTintBadgeAndRowMenuInAWindow) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qev-gtk-nav-menu-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    {
        const auto dot =
            qev_gtk::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
        // The fill value is red, green, blue, alpha, so this is opaque green. A red pixel later
        // can then come only from the tint.
        gdk_pixbuf_fill(dot.get(), 0x00ff00ffu);
        ASSERT_TRUE(
            gdk_pixbuf_save(dot.get(), (root / "compass.png").c_str(), "png", nullptr, nullptr));
    }
    qev_test::ScopedEnv image_root("QEV_IMAGE_ROOT", root.c_str());

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 400);
    gtk_window_set_child(GTK_WINDOW(window), outer);
    gtk_window_present(GTK_WINDOW(window));
    // The mapped checks further down mean something only once the menu itself is on screen.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(outer); }));

    // Columns are matched to titles by index and may be shorter: tints and badges have one entry
    // for two rows. Row 0 gets the heading, icon, tint, badge and menu, while row 1 gets just the
    // secondary text.
    menu::Rows update;
    update.selected = 0;
    update.columns.titles = {"Browse", "Library"};
    update.columns.section_titles = {"Listen", std::nullopt};
    update.columns.leading_images = {"compass", std::nullopt};
    update.columns.leading_tints = {qev::Rgba{1, 0, 0, 1}};
    update.columns.badges = {"12"};
    update.columns.secondary = {std::nullopt, "On this computer"};
    update.columns.menus = qev::AnyValue::of(std::vector<std::vector<qev_core::menu::MenuEntry>>{
        {qev_core::menu::Item{.label = "Play all", .action = 9}}, {}});
    apply(std::move(update));
    ASSERT_TRUE(qev_gtk_test::await_frames(outer));
    EXPECT_EQ(selected(), 0);

    GtkListBoxRow* browse_row = gtk_list_box_get_row_at_index(list_box, 0);
    GtkListBoxRow* library_row = gtk_list_box_get_row_at_index(list_box, 1);
    ASSERT_TRUE(browse_row && library_row);
    GtkWidget* heading = gtk_list_box_row_get_header(browse_row);
    ASSERT_TRUE(heading && GTK_IS_LABEL(heading));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(heading)), "Listen");
    EXPECT_TRUE(gtk_widget_get_mapped(heading));
    // A row without a section title has no header widget at all, not an empty label.
    EXPECT_EQ(gtk_list_box_row_get_header(library_row), nullptr);

    // Icon in its tint, title and badge, all on screen.
    GtkWidget* browse = gtk_list_box_row_get_child(browse_row);
    std::vector<GtkWidget*> parts;
    // The row menu's popover is a child of the same box, so it is left out to leave icon, title
    // and badge in order.
    for (GtkWidget* c : children_of(browse))
        if (!GTK_IS_POPOVER(c)) parts.push_back(c);
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_TRUE(GTK_IS_IMAGE(parts[0]));
    EXPECT_EQ(qev_gtk_test::first_pixel(parts[0]), (std::vector<int>{255, 0, 0}));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(parts[1])), "Browse");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(parts[2])), "12");
    for (GtkWidget* part : parts) EXPECT_TRUE(gtk_widget_get_mapped(part));

    // The secondary text is a dim line under the title.
    GtkWidget* library = gtk_list_box_row_get_child(library_row);
    ASSERT_TRUE(GTK_IS_BOX(library));
    const auto lines = children_of(library);
    // Exactly two children also shows that an empty menu list adds no popover to the row.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(lines[0])), "Library");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(lines[1])), "On this computer");
    EXPECT_TRUE(gtk_widget_has_css_class(lines[1], "dim-label"));

    // A secondary press opens the row menu; its item reports its action.
    GtkWidget* popover = nullptr;
    for (GtkWidget* c : children_of(browse))
        if (GTK_IS_POPOVER_MENU(c)) popover = c;
    ASSERT_NE(popover, nullptr);
    const std::vector<GtkEventController*> clicks =
        qev_gtk_test::controllers_of_type(browse, GTK_TYPE_GESTURE_CLICK);
    ASSERT_FALSE(clicks.empty());
    GtkEventController* click = clicks.back();
    // Emitting the signal replaces a real pointer event: one press at 10, 10 in the row. The
    // handler is expected on the last click gesture found.
    g_signal_emit_by_name(click, "pressed", 1, 10.0, 10.0);
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(popover); }));
    gtk_popover_popdown(GTK_POPOVER(popover));
    EXPECT_TRUE(gtk_widget_activate_action(browse, "qevmenu.a9", nullptr));
    // The list has not been cleared since setup, so this also proves that the rows update and its
    // selection of row 0 reported nothing.
    EXPECT_EQ(events, std::vector<NodeEvent>{NodeEvent(qev_core::tree::events::MenuAction{9})});

    // The user's pick is reported as before.
    events.clear();
    gtk_list_box_select_row(list_box, library_row);
    EXPECT_EQ(events, std::vector<NodeEvent>{NodeEvent(qev_core::tree::events::Selected{1})});

    // The menu is taken out first, so that destroying the window does not take along the widget
    // the fixture still holds.
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
    qev_gtk_test::run_pending();
    std::filesystem::remove_all(root);
}

}  // namespace
