// The content area of the list sections in a real window: the catalog page
// in every section until a catalog is attached, then the section's own page,
// and the station pane following the selected station.
#include "pages/content_switch.hpp"

#include "page_fixture.hpp"
#include "qev_pieces/containers.hpp"

using namespace lirra_test;
using namespace qevapp;
namespace ev = qev_core::tree::events;

namespace {

class ContentArea : public PageTest {
  protected:
    void show_area() {
        show([] { return qev_pieces::Grid::row(0.0, {content_switch(), station_pane()}); });
    }
    int64_t rowid(uint8_t n) {
        return static_cast<int64_t>(find_station(catalog_, uuid_of(n))->id);
    }
    // The page that shows, by an element only it has.
    static std::string page_shown() {
        for (const char* id : {"catalog-title", "browse-stack", "search-field", "library-cut"})
            if (exists(id)) return id;
        return "none";
    }
};

TEST_F(ContentArea, TheCatalogPageUntilACatalogIsAttachedThenTheSectionsPage) {
    show_area();
    const std::vector<std::pair<Section, std::string>> before = {
        {Section::Browse, "catalog-title"},
        {Section::Search, "catalog-title"},
        {Section::Library, "catalog-title"},
    };
    for (const auto& [section, page] : before) {
        scene.section.set(section);
        settle();
        EXPECT_EQ(page_shown(), page) << static_cast<int>(section);
    }
    EXPECT_EQ(node_text("catalog-title"), "Getting the station catalog");

    scene.section.set(Section::Browse);
    attach({station(1, "One"), station(2, "Two"), station(3, "Three")});
    ASSERT_TRUE(settle_until([] { return list_keys("browse-list").size() == 3; }));
    EXPECT_EQ(page_shown(), "browse-stack");

    const std::vector<std::pair<Section, std::string>> after = {
        {Section::Search, "search-field"},
        {Section::Library, "library-cut"},
        {Section::Playing, "none"},
        {Section::Browse, "browse-stack"},
    };
    for (const auto& [section, page] : after) {
        scene.section.set(section);
        ASSERT_TRUE(settle_until([&] { return page_shown() == page; }))
            << static_cast<int>(section) << " shows " << page_shown();
    }

    // The search text lives in the scene: a rebuilt Search page shows it.
    scene.section.set(Section::Search);
    settle();
    post("search-field", ev::TextChanged{"Two"});
    ASSERT_TRUE(settle_until([] { return list_keys("search-list").size() == 1; }));
    scene.section.set(Section::Browse);
    settle();
    EXPECT_FALSE(exists("search-field"));
    scene.section.set(Section::Search);
    ASSERT_TRUE(settle_until([] { return list_keys("search-list").size() == 1; }));
    EXPECT_EQ(text("search-field"), "Two");
}

TEST_F(ContentArea, TheStationPaneShowsTheSelectedStation) {
    attach({station(1, "One"), station(2, "Two")});
    show_area();
    EXPECT_EQ(node_text("station-none"), "Select a station");
    EXPECT_FALSE(exists("station-name"));

    // As a Browse list selection does.
    ASSERT_TRUE(settle_until([] { return list_keys("browse-list").size() == 2; }));
    post("browse-list", ev::SelectedRows{{0}});
    ASSERT_TRUE(settle_until([] { return exists("station-name"); }));
    EXPECT_FALSE(exists("station-none"));
    const std::string first = node_text("station-name");
    const qev_core::NodeId page = node("station-name");

    // The same station again keeps the page; another one replaces it.
    scene.select({}, scene.selected_station.get_untracked());
    settle();
    EXPECT_EQ(node("station-name"), page);
    const int64_t other = rowid(first == "One" ? 2 : 1);
    scene.select({}, other);
    ASSERT_TRUE(
        settle_until([&] { return exists("station-name") && node("station-name") != page; }));
    EXPECT_EQ(node_text("station-name"), first == "One" ? "Two" : "One");

    // A row id the catalog lacks, and no selection, show the prompt.
    for (const std::optional<int64_t> none :
         {std::optional<int64_t>{999999}, std::optional<int64_t>{}}) {
        scene.selected_station.set(none);
        ASSERT_TRUE(settle_until([] { return exists("station-none"); }));
        EXPECT_FALSE(exists("station-name"));
    }
}

}  // namespace
