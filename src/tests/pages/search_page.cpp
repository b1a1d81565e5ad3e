// The Search page in a real window: the hint with the catalog's count for a
// blank text, the no-match line quoting the text as typed, each search's
// results in rank order, and a selection
// storing every result's uuid in result order before the selected station;
// the Settings page counting the same stations as the hint.
#include "pages/search_page.hpp"

#include "page_fixture.hpp"
#include "pages/settings_page.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_pieces/containers.hpp"

using namespace lirra_test;
using namespace qevapp;
namespace ev = qev_core::tree::events;

namespace {

class SearchPage : public PageTest {
  protected:
    SearchPage() {
        attach({station(1, "Jazz Radio", "DE", {"jazz"}), station(2, "Smooth Jazz", "FR", {"jazz"}),
                station(3, "Rock Radio", "DE", {"rock"}), station(4, "Jazz and Blues Jazz", "FR")});
        show([&] { return search_page(scene); });
    }
    void type(const std::string& text) { post("search-field", ev::TextChanged{text}); }
};

TEST_F(SearchPage, ABlankTextShowsTheHintAndNoMatchQuotesTheTextAsTyped) {
    const std::string hint = "Type to search 4 stations by name, genre, or country.";
    for (const std::string blank : {"", "   "}) {
        type(blank);
        ASSERT_TRUE(settle_until([&] { return node_text("search-hint") == hint; }))
            << "'" << blank << "'";
        EXPECT_FALSE(exists("search-none")) << "'" << blank << "'";
    }
    type(" xyz ");
    ASSERT_TRUE(settle_until([] { return exists("search-none"); }));
    EXPECT_EQ(scene.search_text.get_untracked(), " xyz ");
    EXPECT_EQ(node_text("search-none"), "No stations match \u201C xyz \u201D.");
    EXPECT_FALSE(exists("search-hint"));

    // A match takes the line away.
    type("rock");
    ASSERT_TRUE(settle_until(
        [] { return !exists("search-none") && list_keys("search-list").size() == 1; }));
    EXPECT_FALSE(exists("search-hint"));
}

// Search after search, the list shows each search's stations in the order
// the catalog ranks them, and a search seen before shows the same again.
TEST_F(SearchPage, EachSearchShowsItsResultsInRankOrder) {
    const auto names = [&] {
        std::vector<std::string> out;
        for (uint64_t id : list_keys("search-list"))
            out.push_back(catalog_.container->get<Station>(id)->get_untracked()->name);
        return out;
    };
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, V>> searches{
        {"jazz", V{"Smooth Jazz", "Jazz Radio", "Jazz and Blues Jazz"}},
        {"radio", V{"Rock Radio", "Jazz Radio"}},
        {"rock", V{"Rock Radio"}},
        {"jazz", V{"Smooth Jazz", "Jazz Radio", "Jazz and Blues Jazz"}},
        {"smooth jazz", V{"Smooth Jazz"}},
    };
    for (const auto& [text, want] : searches) {
        type(text);
        ASSERT_TRUE(settle_until([&] { return names() == want; }))
            << text << ": " << ::testing::PrintToString(names());
    }
}

TEST_F(SearchPage, ASelectionStoresEveryResultInOrderAndOpensTheStation) {
    type("jazz");
    ASSERT_TRUE(settle_until([] { return list_keys("search-list").size() == 3; }));
    const std::vector<uint64_t> rows = list_keys("search-list");
    std::vector<Bytes> uuids;
    for (uint64_t id : rows)
        uuids.push_back(catalog_.container->get<Station>(id)->get_untracked()->uuid);

    post("search-list", ev::SelectedRows{{1}});
    EXPECT_EQ(scene.list_context.get_untracked(), uuids);
    EXPECT_EQ(scene.selected_station.get_untracked(), static_cast<int64_t>(rows[1]));
    EXPECT_TRUE(scene.station_open.get_untracked());
}

// The list row widget that holds `widget`.
GtkWidget* list_row_of(GtkWidget* widget) {
    while (widget != nullptr && !GTK_IS_LIST_VIEW(gtk_widget_get_parent(widget)))
        widget = gtk_widget_get_parent(widget);
    return widget;
}

// Each line of a row is one line: a long name and a long detail line end in
// an ellipsis. Both lines lie whole inside the row whatever script the name
// is in: a name in a script the main font has no glyphs for is drawn in a
// font with a taller line, and its row grows to take it.
TEST_F(SearchPage, EachLineOfARowIsOneWholeLineWhateverItsScript) {
    std::string long_name = "Jazz";
    for (int i = 0; i < 8; ++i) long_name += " Radio With A Name Longer Than The List";
    const struct Case {
        std::string name;
        std::string genre;  // searched for
        bool ellipsized;
    } cases[] = {{long_name, "jazz", true},
                 {"World 24 北京", "country", false},
                 {"東京 ジャズ 24", "blues", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach({station(1, c.name, "CN", {"drum-and-bass", c.genre})});
        type(c.genre);
        ASSERT_TRUE(settle_until([] { return list_keys("search-list").size() == 1; }));
        std::vector<GtkWidget*> labels;
        ASSERT_TRUE(settle_until([&] {
            labels = qev_gtk_test::descendants_of_type(widget("search-list"), GTK_TYPE_LABEL);
            return labels.size() >= 2 && gtk_widget_get_width(labels[0]) > 0 &&
                   qev_l10n::strip_isolation_marks(gtk_label_get_text(GTK_LABEL(labels[0]))) ==
                       c.name;
        }));
        ASSERT_TRUE(qev_gtk_test::await_frames(labels[0], 2));
        GtkWidget* row = list_row_of(labels[0]);
        ASSERT_NE(row, nullptr);
        const auto row_height = static_cast<float>(gtk_widget_get_height(row));
        for (GtkWidget* label : {labels[0], labels[1]}) {
            PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
            EXPECT_EQ(pango_layout_get_line_count(layout), 1)
                << gtk_label_get_text(GTK_LABEL(label));
            int needed = 0, natural = 0;
            gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(label),
                               &needed, &natural, nullptr, nullptr);
            graphene_rect_t bounds;
            ASSERT_TRUE(gtk_widget_compute_bounds(label, row, &bounds));
            EXPECT_GE(bounds.size.height, static_cast<float>(needed));
            EXPECT_GE(bounds.origin.y, 0.0f);
            EXPECT_LE(bounds.origin.y + bounds.size.height, row_height)
                << gtk_label_get_text(GTK_LABEL(label)) << " in a row " << row_height << " high";
        }
        EXPECT_EQ(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(labels[0]))),
                  c.ellipsized);
    }
}

// The publication counts a station that has no stream; no list shows it, so
// Settings gives the count the hint gives, not the manifest's.
TEST_F(SearchPage, SettingsCountsTheStationsTheHintCounts) {
    CatalogStation silent = station(5, "Silent");
    silent.url.clear();
    silent.streams.clear();
    attach({station(1, "Jazz Radio"), station(2, "Smooth Jazz"), silent});
    Manifest manifest;
    manifest.count = 3;
    manifest.generated_at = "2024-05-06T07:08:09Z";
    app_.sync.installed.set(manifest);
    show([&] { return qev_pieces::Container::column(0.0, {search_page(scene), settings_page()}); });
    ASSERT_TRUE(settle_until([] { return exists("search-hint"); }));
    EXPECT_EQ(node_text("search-hint"), "Type to search 2 stations by name, genre, or country.");
    EXPECT_EQ(node_text("catalog-installed"), "2 stations, published 2024-05-06");
    EXPECT_EQ(text("catalog-installed"), "2 stations, published 2024-05-06");
}

}  // namespace
