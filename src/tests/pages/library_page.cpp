// The Library page in a real window: the empty texts by segment, the tag
// chooser's presence and its reset when the chosen tag goes, rows whose
// station left the catalog, the two pickers as they are drawn (their options
// come after the page is built), and, with the pointer, switching lists and
// the highlighted row following the selected station.
#include "pages/library_page.hpp"

#include "catalog/library.hpp"
#include "page_fixture.hpp"

// Last: the X input harness brings in Xlib, whose macros break headers after it.
// clang-format off
#include "qev_gtk_test/gtk_server_input.hpp"
// clang-format on

using namespace lirra_test;
using namespace qevapp;
namespace ev = qev_core::tree::events;
using qev_model::Favorite;

namespace {

class LibraryPage : public PageTest {
  protected:
    LibraryPage() { attach({station(1, "One", "DE"), station(2, "Two", "FR")}); }
    // A favourite added at a given time, so that the order is known.
    void favorite(uint8_t n, int64_t added) {
        const uint64_t key = qev_model::station_record_id(uuid_of(n));
        catalog_.container->store<Favorite>().insert("create", qev_model::ChangeKind::Insert, key,
                                                     Favorite{key, uuid_of(n), added});
        ASSERT_TRUE(catalog_.container->flush());
    }
    void flushed() {
        ASSERT_TRUE(catalog_.container->flush());
        settle();
    }
    int64_t rowid(uint8_t n) {
        return static_cast<int64_t>(find_station(catalog_, uuid_of(n))->id);
    }

    // The cut's buttons as drawn: each label, "*" on the active one, and
    // whether it has a size on screen.
    static std::vector<std::string> cut_buttons() {
        std::vector<std::string> out;
        GtkWidget* box = widget("library-cut");
        if (box == nullptr) return out;
        for (GtkWidget* b : qev_gtk_test::children_of_type(box, GTK_TYPE_TOGGLE_BUTTON)) {
            const bool drawn = gtk_widget_get_mapped(b) && gtk_widget_get_width(b) > 0 &&
                               gtk_widget_get_height(b) > 0;
            out.push_back(std::string(gtk_button_get_label(GTK_BUTTON(b))) +
                          (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) ? "*" : "") +
                          (drawn ? "" : " (not drawn)"));
        }
        return out;
    }
    static GtkWidget* cut_button(const std::string& label) {
        GtkWidget* box = widget("library-cut");
        for (GtkWidget* b : qev_gtk_test::children_of_type(box, GTK_TYPE_BUTTON))
            if (label == gtk_button_get_label(GTK_BUTTON(b))) return b;
        return nullptr;
    }
    // The option the tag drop-down shows; "(none)" without a selection.
    static std::string shown_tag() {
        GtkWidget* w = widget_of_type("library-tag", GTK_TYPE_DROP_DOWN);
        if (w == nullptr) return "<missing>";
        GObject* item = G_OBJECT(gtk_drop_down_get_selected_item(GTK_DROP_DOWN(w)));
        return item && GTK_IS_STRING_OBJECT(item)
                   ? gtk_string_object_get_string(GTK_STRING_OBJECT(item))
                   : "(none)";
    }
    // The list's row widget showing the station name, or null.
    static GtkWidget* list_row(const std::string& name) {
        GtkWidget* view = widget_of_type("library-list", GTK_TYPE_LIST_VIEW);
        for (GtkWidget* row : qev_gtk_test::children_of(view)) {
            GtkWidget* label = first_of_type(row, GTK_TYPE_LABEL);
            if (label &&
                qev_l10n::strip_isolation_marks(gtk_label_get_text(GTK_LABEL(label))) == name)
                return row;
        }
        return nullptr;
    }
    // How opaque the background a row draws of its own is (0 to 255), near
    // its trailing end where no text is: a plain row draws none over the
    // list, a highlighted one does. Drawn by the window's renderer; -1 when
    // the row cannot be drawn.
    static int fill_of(GtkWidget* row) {
        const int width = row ? gtk_widget_get_width(row) : 0;
        const int height = row ? gtk_widget_get_height(row) : 0;
        GskRenderer* renderer = row ? gtk_native_get_renderer(gtk_widget_get_native(row)) : nullptr;
        if (width < 8 || height < 2 || renderer == nullptr) return -1;
        const auto paintable =
            qev_gtk::ObjectRef<GdkPaintable>::adopt(gtk_widget_paintable_new(row));
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
        GskRenderNode* drawn = gtk_snapshot_free_to_node(snapshot);
        if (drawn == nullptr) return 0;
        const graphene_rect_t area =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        const auto texture = qev_gtk::ObjectRef<GdkTexture>::adopt(
            gsk_renderer_render_texture(renderer, drawn, &area));
        gsk_render_node_unref(drawn);
        std::vector<guchar> bytes(static_cast<size_t>(width) * height * 4);
        gdk_texture_download(texture.get(), bytes.data(), static_cast<gsize>(width) * 4);
        const size_t at = (static_cast<size_t>(height / 2) * width + (width - 4)) * 4;
        return bytes[at + 3];  // B, G, R, A
    }

    // The names of the rows drawn highlighted.
    static std::vector<std::string> highlighted(const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const std::string& name : names) {
            GtkWidget* row = list_row(name);
            if (row && (gtk_widget_get_state_flags(row) & GTK_STATE_FLAG_SELECTED))
                out.push_back(name);
        }
        return out;
    }
};

// Both pickers get their options after the page is built: the cut draws its
// two buttons with the segment's one active, and the tag chooser shows
// "All tags", as it does on every start.
TEST_F(LibraryPage, ThePickersDrawTheirOptionsWithTheBoundSelection) {
    favorite(1, 100);
    add_tag(catalog_.container, uuid_of(1), "jazz");
    flushed();
    scene.library_segment.set(1);
    show([&] { return library_page(scene); });
    EXPECT_TRUE(settle_until([] {
        return cut_buttons() == std::vector<std::string>{"Favorites", "Recents*"};
    })) << testing::PrintToString(cut_buttons());
    ASSERT_TRUE(settle_until([] { return exists("library-tag"); }));
    EXPECT_TRUE(settle_until([] { return shown_tag() == "All tags"; })) << shown_tag();

    // A page built anew (a restart, or coming back to the section) shows
    // the same.
    scene.library_segment.set(0);
    show([&] { return library_page(scene); });
    EXPECT_TRUE(settle_until([] {
        return cut_buttons() == std::vector<std::string>{"Favorites*", "Recents"};
    })) << testing::PrintToString(cut_buttons());
    EXPECT_TRUE(settle_until([] { return shown_tag() == "All tags"; })) << shown_tag();
}

// A station opened from elsewhere (Now Playing's "open") comes with the page
// being built: its row is highlighted from the start.
TEST_F(LibraryPage, TheStationSelectedBeforeThePageIsBuiltIsHighlighted) {
    favorite(1, 100);
    favorite(2, 200);
    scene.select({}, rowid(1));
    show([&] { return library_page(scene); });
    EXPECT_TRUE(settle_until([] {
        return highlighted({"One", "Two"}) == std::vector<std::string>{"One"};
    }));
    scene.select({}, rowid(2));
    EXPECT_TRUE(settle_until([] {
        return highlighted({"One", "Two"}) == std::vector<std::string>{"Two"};
    }));
}

using LibraryPageByPointer = LibraryPage;

// With the mouse: "Recents" switches the list, and a clicked row gives its
// highlight to a station selected from code.
TEST_F(LibraryPageByPointer, ClickingRecentsSwitchesTheListAndTheHighlightFollowsTheSelection) {
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    favorite(1, 100);
    favorite(2, 200);
    record_played(catalog_.container, uuid_of(2));
    flushed();
    show([&] { return library_page(scene); });
    ASSERT_TRUE(settle_until([] { return list_row("One") && list_row("Two"); }));
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(widget("library-list")));
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(window));
    qev_gtk_test::ServerInput input;

    input.click(list_row("One"));
    ASSERT_TRUE(settle_until([&] { return scene.selected_station.get_untracked() == rowid(1); }));
    EXPECT_TRUE(settle_until([] {
        return highlighted({"One", "Two"}) == std::vector<std::string>{"One"};
    }));
    scene.select({}, rowid(2));
    EXPECT_TRUE(settle_until([] {
        return highlighted({"One", "Two"}) == std::vector<std::string>{"Two"};
    })) << testing::PrintToString(highlighted({"One", "Two"}));

    ASSERT_NE(cut_button("Recents"), nullptr);
    input.click(cut_button("Recents"));
    ASSERT_TRUE(settle_until([&] { return scene.library_segment.get_untracked() == 1; }));
    EXPECT_TRUE(settle_until([] { return list_row("Two") && !list_row("One"); }));
    EXPECT_EQ(list_keys("library-list").size(), 1u);
    EXPECT_TRUE(
        settle_until([] { return highlighted({"Two"}) == std::vector<std::string>{"Two"}; }));
    input.click(cut_button("Favorites"));
    EXPECT_TRUE(settle_until([] { return list_row("One") && list_row("Two"); }));
    EXPECT_EQ(scene.library_segment.get_untracked(), 0);
}

// A favourite of a station the catalog no longer has shows as "Not in this
// catalog": its click opens nothing and leaves no row highlighted, also when
// nothing was selected before, nor while the pointer rests on it.
TEST_F(LibraryPageByPointer, ARowNotInTheCatalogKeepsNoHighlight) {
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    favorite(1, 100);
    favorite(9, 200);  // no such station
    flushed();
    show([&] { return library_page(scene); });
    ASSERT_TRUE(settle_until([] { return list_row("One") && list_row("Not in this catalog"); }));
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(widget("library-list")));
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(window));
    qev_gtk_test::ServerInput input;
    const std::vector<std::string> rows = {"One", "Not in this catalog"};

    input.click(list_row("Not in this catalog"));
    // The click has reached the list once its row has the focus.
    ASSERT_TRUE(settle_until([window] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        GtkWidget* row = list_row("Not in this catalog");
        return focus != nullptr && row != nullptr &&
               (focus == row || gtk_widget_is_ancestor(row, focus));
    }));
    EXPECT_TRUE(settle_until([&] { return highlighted(rows).empty(); }))
        << testing::PrintToString(highlighted(rows));
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
    // With the pointer still on it, the row is drawn as a plain row: it
    // does not look chosen, nor as if a click on it would do something.
    EXPECT_TRUE(settle_until([&] { return fill_of(list_row("Not in this catalog")) == 0; }))
        << fill_of(list_row("Not in this catalog"));

    input.click(list_row("One"));
    ASSERT_TRUE(settle_until([&] { return scene.selected_station.get_untracked() == rowid(1); }));
    EXPECT_TRUE(settle_until([&] { return fill_of(list_row("One")) > 0; }))
        << "a chosen row is drawn highlighted";
    input.click(list_row("Not in this catalog"));
    ASSERT_TRUE(settle_until([&] { return !scene.selected_station.get_untracked(); }));
    EXPECT_TRUE(settle_until([&] { return highlighted(rows).empty(); }))
        << testing::PrintToString(highlighted(rows));
    EXPECT_TRUE(settle_until([&] {
        return fill_of(list_row("Not in this catalog")) == 0 && fill_of(list_row("One")) == 0;
    })) << fill_of(list_row("Not in this catalog"))
        << ", " << fill_of(list_row("One"));
}

TEST_F(LibraryPage, TheEmptyTextFollowsTheSegment) {
    show([&] { return library_page(scene); });
    ASSERT_TRUE(settle_until([] { return exists("library-empty"); }));
    EXPECT_EQ(node_text("library-empty"), "Stations you favorite appear here.");
    post("library-cut", ev::Selected{1});
    EXPECT_EQ(scene.library_segment.get_untracked(), 1);
    ASSERT_TRUE(settle_until(
        [] { return node_text("library-empty") == "Stations you play appear here."; }));

    // A recent fills the Recents list; the Favorites list stays empty.
    record_played(catalog_.container, uuid_of(1));
    flushed();
    ASSERT_TRUE(settle_until([] { return !exists("library-empty"); }));
    post("library-cut", ev::Selected{0});
    ASSERT_TRUE(settle_until(
        [] { return node_text("library-empty") == "Stations you favorite appear here."; }));
}

TEST_F(LibraryPage, TheTagChooserFollowsTheTagsAndFallsBackToAllTags) {
    favorite(1, 100);
    favorite(2, 200);
    show([&] { return library_page(scene); });
    settle();
    EXPECT_FALSE(exists("library-tag")) << "no tags yet";

    add_tag(catalog_.container, uuid_of(1), "Jazz");
    add_tag(catalog_.container, uuid_of(2), "rock");
    flushed();
    ASSERT_TRUE(settle_until([] { return exists("library-tag"); }));
    EXPECT_EQ(scene.library_tag.get_untracked(), 0);
    EXPECT_EQ(library_tag_options({"jazz", "rock"}),
              (std::vector<std::string>{"All tags", "jazz", "rock"}));

    // Choosing the last tag narrows the list to its station.
    post("library-tag", ev::Selected{2});
    EXPECT_EQ(scene.library_tag.get_untracked(), 2);
    ASSERT_TRUE(settle_until([] { return list_keys("library-list").size() == 1; }));

    // Deleting it while chosen resets the choice to all tags.
    remove_tag(catalog_.container, uuid_of(2), "rock");
    flushed();
    ASSERT_TRUE(settle_until([&] { return scene.library_tag.get_untracked() == 0; }));
    ASSERT_TRUE(settle_until([] { return list_keys("library-list").size() == 2; }));
    EXPECT_TRUE(exists("library-tag")) << "one tag is left";
    EXPECT_TRUE(settle_until([] { return node_text("library-tag") == "All tags"; }))
        << node_text("library-tag");

    remove_tag(catalog_.container, uuid_of(1), "jazz");
    flushed();
    ASSERT_TRUE(settle_until([] { return !exists("library-tag"); }));
}

TEST_F(LibraryPage, AStationMissingFromTheCatalogIsMarkedAndClearsTheSelection) {
    favorite(1, 100);
    favorite(99, 200);  // newest first: the missing station is row 0
    show([&] { return library_page(scene); });
    ASSERT_TRUE(settle_until([] { return list_keys("library-list").size() == 2; }));
    ASSERT_TRUE(settle_until([] {
        const auto labels = labels_under("library-list");
        return std::ranges::find(labels, "Not in this catalog") != labels.end() &&
               std::ranges::find(labels, "One") != labels.end();
    }));
    EXPECT_EQ(library_station(app_, qev_model::station_record_id(uuid_of(99))), std::nullopt);
    EXPECT_EQ(library_station_uuid(app_, qev_model::station_record_id(uuid_of(99))), uuid_of(99));

    // The present station opens, with both rows' uuids as the list.
    post("library-list", ev::SelectedRows{{1}});
    EXPECT_EQ(scene.selected_station.get_untracked(), rowid(1));
    EXPECT_EQ(scene.list_context.get_untracked(), (std::vector<Bytes>{uuid_of(99), uuid_of(1)}));
    EXPECT_TRUE(scene.station_open.get_untracked());

    // The missing one clears the selection and leaves the list.
    post("library-list", ev::SelectedRows{{0}});
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
    EXPECT_EQ(scene.list_context.get_untracked().size(), 2u);
}

}  // namespace
