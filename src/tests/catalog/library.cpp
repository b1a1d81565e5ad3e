// The listener's recents, favourites, notes and tags in "lirra.db".
#include "catalog/library.hpp"

#include "fixture.hpp"
#include "qev_model/field_ref.hpp"

using namespace lirra_test;
namespace P = qev_persistence;
using qev_model::Favorite;
using qev_model::Note;
using qev_model::Recent;
using qev_model::Tagging;

namespace {

// No catalog is attached in these tests: recents, favourites, notes and tags are keyed by uuid
// alone, so the stations need not exist. Checks go two ways, through the container's records and
// through SQL on the database.
class Library : public CatalogTest {
  protected:
    const std::shared_ptr<P::ModelContainer>& container() const { return catalog_.container; }

    // Column 0 of every row, as written to "lirra.db".
    std::vector<std::string> stored(std::string_view sql) {
        // Flushing first brings changes made through the container into the database; without it
        // the SQL could read older rows.
        EXPECT_TRUE(container()->flush());
        std::vector<std::string> out;
        auto r = container()->driver()->query(sql, {}, [&](const P::Row& row) {
            auto v = row.get(0);
            if (v && v->if_text())
                out.push_back(*v->if_text());
            else if (v && v->if_int())
                out.push_back(std::to_string(*v->if_int()));
            else
                out.push_back(v ? v->debug() : "");
        });
        EXPECT_TRUE(r) << r.error().display();
        return out;
    }
    template <class T>
    size_t count() {
        // Counts what the container's live query sees, with no filter. Pairing it with stored()
        // shows that memory and database agree.
        return P::live_query<T>(container(), P::Query{})->ids_untracked().size();
    }
};

}  // namespace

TEST_F(Library, RecentsKeepTheNewestFifty) {
    // The records are inserted directly, not through record_played(), so their times are known:
    // station 0 has 1000 and station 49 has 1049.
    auto store = container()->store<Recent>();
    for (uint8_t i = 0; i < 50; ++i) {
        const uint64_t key = qev_model::station_record_id(uuid_of(i));
        store.insert("create", qev_model::ChangeKind::Insert, key,
                     Recent{key, uuid_of(i), 1000 + i});
    }
    // Station 200 is not among the seeded ones and would be the 51st record, so the one with the
    // oldest time, station 0 at 1000, has to go.
    qevapp::record_played(container(), uuid_of(200));
    EXPECT_EQ(count<Recent>(), 50u);
    EXPECT_FALSE(container()->get<Recent>(qev_model::station_record_id(uuid_of(0))))
        << "the least recently played is dropped";
    // Station 1, next oldest at 1001, must still be there: one record in drops just one.
    EXPECT_TRUE(container()->get<Recent>(qev_model::station_record_id(uuid_of(1))));
    EXPECT_EQ(stored("SELECT COUNT(*) FROM recents"), std::vector<std::string>{"50"});

    // Playing a station again keeps its one record and moves its time on.
    qevapp::record_played(container(), uuid_of(1));
    EXPECT_EQ(count<Recent>(), 50u);
    auto again = container()->get<Recent>(qev_model::station_record_id(uuid_of(1)));
    ASSERT_TRUE(again);
    // Station 1 was seeded with 1001, so a value this large proves that its time was replaced.
    EXPECT_GT(again->get_untracked()->played, 1'700'000'000);
}

TEST_F(Library, TogglingAFavoriteTwiceLeavesNone) {
    qevapp::toggle_favorite(container(), uuid_of(1));
    // The record id is computed from the uuid, so the favourite can be fetched without a query.
    auto favorite = container()->get<Favorite>(qev_model::station_record_id(uuid_of(1)));
    ASSERT_TRUE(favorite);
    EXPECT_EQ(favorite->get_untracked()->station, uuid_of(1));
    EXPECT_GT(favorite->get_untracked()->added, 1'700'000'000);
    EXPECT_EQ(catalog_.favorites_query->ids_untracked().size(), 1u);

    qevapp::toggle_favorite(container(), uuid_of(1));
    EXPECT_EQ(count<Favorite>(), 0u);
    EXPECT_TRUE(stored("SELECT id FROM favorites").empty());
    // A third toggle shows that the same id can be used again after its record was deleted.
    qevapp::toggle_favorite(container(), uuid_of(1));
    EXPECT_EQ(count<Favorite>(), 1u);
}

TEST_F(Library, TagsAreStoredTrimmedAndLowerCasedOnce) {
    const auto station = uuid_of(1);
    // Three spellings reduce to "jazz", the two blank ones add nothing, and the last loses its tab
    // and has its non-ASCII capital lower-cased. Six calls leave two taggings.
    for (std::string_view text : {"  Jazz ", "JAZZ", "jazz", "   ", "", "Ärger\t"}) {
        qevapp::add_tag(container(), station, text);
    }
    // Duplicates are judged per station, so this adds a second "jazz" row. "ärger" sorts last
    // because the UTF-8 bytes of "ä" lie above the ASCII letters.
    qevapp::add_tag(container(), uuid_of(2), "jazz");
    EXPECT_EQ(stored("SELECT tag FROM taggings ORDER BY tag, station"),
              (std::vector<std::string>{"jazz", "jazz", "ärger"}));

    auto tags = qevapp::user_tags(container(), station);
    std::vector<uint64_t> ids = tags->ids_untracked();
    ids.push_back(12345);  // no such tagging
    // An id without a record is skipped and does not disturb the other texts.
    EXPECT_EQ(qevapp::tag_texts(container(), ids), (std::vector<std::string>{"jazz", "ärger"}));

    // Removing takes the stored text as it is.
    for (std::string_view text : {"Jazz", " jazz", "jazz"})
        qevapp::remove_tag(container(), station, text);
    // "Jazz" and " jazz" match nothing; only the exact text removes the tagging. The live query
    // made before the removal already reflects it.
    EXPECT_EQ(qevapp::tag_texts(container(), tags->ids_untracked()),
              (std::vector<std::string>{"ärger"}));
    // The other station's "jazz" must survive.
    EXPECT_EQ(stored("SELECT tag FROM taggings ORDER BY tag"),
              (std::vector<std::string>{"jazz", "ärger"}));
}

TEST_F(Library, StationNoteIsCreatedOnceAndEditedThroughItsHandle) {
    auto note = qevapp::station_note(container(), uuid_of(3));
    EXPECT_EQ(note.get_untracked(), (Note{note.key, uuid_of(3), ""}));
    // Writes through a handle to the one field, leaving the note's key and station as they were.
    qev_model::FieldRef<Note, std::string>::member<&Note::text>(note, "text").set("late shows");
    auto again = qevapp::station_note(container(), uuid_of(3));
    EXPECT_EQ(again.key, note.key);
    // A single row shows that the second station_note() call found the existing note instead of
    // adding an empty one.
    EXPECT_EQ(stored("SELECT text FROM notes"), std::vector<std::string>{"late shows"});
}
