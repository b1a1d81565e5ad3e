// The Library page in a real window: the empty texts by segment, the tag
// chooser's presence and its reset when the chosen tag goes, and rows whose
// station left the catalog.
#include "pages/library_page.hpp"

#include "catalog/library.hpp"
#include "page_fixture.hpp"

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
};

TEST_F(LibraryPage, TheEmptyTextFollowsTheSegment) {
    show([&] { return library_page(scene); });
    ASSERT_TRUE(settle_until([] { return present("library-empty"); }));
    EXPECT_EQ(node_text("library-empty"), "Stations you favorite appear here.");
    post("library-cut", ev::Selected{1});
    EXPECT_EQ(scene.library_segment.get_untracked(), 1);
    ASSERT_TRUE(
        settle_until([] { return node_text("library-empty") == "Stations you play appear here."; }));

    // A recent fills the Recents list; the Favorites list stays empty.
    record_played(catalog_.container, uuid_of(1));
    flushed();
    ASSERT_TRUE(settle_until([] { return !present("library-empty"); }));
    post("library-cut", ev::Selected{0});
    ASSERT_TRUE(
        settle_until([] { return node_text("library-empty") == "Stations you favorite appear here."; }));
}

TEST_F(LibraryPage, TheTagChooserFollowsTheTagsAndFallsBackToAllTags) {
    favorite(1, 100);
    favorite(2, 200);
    show([&] { return library_page(scene); });
    settle();
    EXPECT_FALSE(present("library-tag")) << "no tags yet";

    add_tag(catalog_.container, uuid_of(1), "Jazz");
    add_tag(catalog_.container, uuid_of(2), "rock");
    flushed();
    ASSERT_TRUE(settle_until([] { return present("library-tag"); }));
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
    EXPECT_TRUE(present("library-tag")) << "one tag is left";
    EXPECT_TRUE(settle_until([] { return node_text("library-tag") == "All tags"; }))
        << node_text("library-tag");

    remove_tag(catalog_.container, uuid_of(1), "jazz");
    flushed();
    ASSERT_TRUE(settle_until([] { return !present("library-tag"); }));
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
