// Browse route keys, and the pages' live queries re-targeted only when the
// query they build changes.
#include "catalog/library.hpp"
#include "fixture.hpp"
#include "pages/page_queries.hpp"
#include "qev_persistence/container/query_expressions.hpp"
#include "qev_persistence/query/render.hpp"

using namespace lirra_test;
using qevapp::BrowseRoute;
namespace P = qev_persistence;

// A key is the kind, a dash and then the raw text, with nothing escaped. Only the first dash
// separates: "tag-drum-and-bass" gives the tag "drum-and-bass", and "search--" a search for "-".
// An empty text keeps its dash, and "search-top" stays distinct from "top".
TEST(BrowseRoutes, KeysRoundTrip) {
    const std::vector<std::pair<BrowseRoute, std::string>> cases{
        {BrowseRoute::top(), "top"},
        {BrowseRoute::country("DE"), "country-DE"},
        {BrowseRoute::country(""), "country-"},
        {BrowseRoute::tag("drum-and-bass"), "tag-drum-and-bass"},
        {BrowseRoute::tag(""), "tag-"},
        {BrowseRoute::language("pt-br"), "language-pt-br"},
        {BrowseRoute::language(""), "language-"},
        {BrowseRoute::search("a-b / c d"), "search-a-b / c d"},
        {BrowseRoute::search("-"), "search--"},
        {BrowseRoute::search("/"), "search-/"},
        {BrowseRoute::search(""), "search-"},
        {BrowseRoute::search("top"), "search-top"},
    };
    // Both directions are checked, so a change to one of the two functions alone shows up here.
    for (const auto& [route, key] : cases) {
        EXPECT_EQ(route.to_key(), key);
        EXPECT_EQ(BrowseRoute::from_key(key), route) << key;
    }
}

TEST(BrowseRoutes, UnknownKeysGiveNone) {
    // Matching is exact: capitals, surrounding spaces and trailing characters are refused. The
    // dash is required as well, so "country" gives nothing although "country-" is a route with an
    // empty code.
    for (std::string_view key : {"", "Top", "top ", "topx", "top-", "country", "Country-DE", "tag",
                                 "languages-en", "search", " search-x", "genre-rock"}) {
        EXPECT_EQ(BrowseRoute::from_key(key), std::nullopt) << key;
    }
}

namespace {

class PageQueries : public CatalogTest {
  protected:
    // Both names contain a word starting with "Ro", but only the first has "Rock", and each
    // station has a tag of its own. The searches and routes below rely on these overlaps.
    PageQueries() {
        attach(
            {station(1, "Rock Antenne", "DE", {"rock"}), station(2, "Radio Roll", "DE", {"pop"})});
    }
    template <class F>
    auto under_owner(F&& f) {
        // Signals and live queries are created under the fixture's owner, which the CatalogTest
        // destructor disposes, so they do not outlive the test.
        return qev_reactive::with_owner(owner_, std::forward<F>(f));
    }
};

}  // namespace

TEST_F(PageQueries, SearchReTargetsOnlyWhenTheTokensChange) {
    auto text = under_owner([] { return qev_reactive::Signal<std::string>::create("rock"); });
    auto live = under_owner([&] { return qevapp::search_stations(catalog_, text); });
    EXPECT_EQ(live->ids_untracked(), std::vector<uint64_t>{1});
    // The version is the measure for all that follows: it must hold while the built query stays
    // equal and rise once the query is re-targeted.
    const uint64_t version = live->version();

    // Spaces and punctuation leave the single token "rock", so the signal changes but the query
    // built from it does not.
    for (std::string_view same : {"rock ", "rock!", " rock,"}) {
        text.set(std::string(same));
        // Pending effects have to run before the comparison; otherwise an unchanged version would
        // prove nothing.
        qev_reactive::flush_effects();
        EXPECT_EQ(live->version(), version) << '"' << same << '"';
    }
    text.set("ro");
    qev_reactive::flush_effects();
    EXPECT_GT(live->version(), version);
    // "ro" matches as the beginning of a word, in both "Rock" and "Roll".
    EXPECT_EQ(live->ids_untracked().size(), 2u);
    EXPECT_EQ(live->query(), qevapp::station_query(BrowseRoute::search("ro")));
}

TEST_F(PageQueries, RouteMemosKeepTheirOwnRoute) {
    auto top =
        under_owner([&] { return qevapp::route_stations(catalog_.container, BrowseRoute::top()); });
    auto pop = under_owner(
        [&] { return qevapp::route_stations(catalog_.container, BrowseRoute::tag("pop")); });
    // Checked only after both queries exist, so a route shared between them would show. The
    // station with more votes stands first: 2 with two votes, then 1 with one.
    EXPECT_EQ(top->ids_untracked(), (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(pop->ids_untracked(), std::vector<uint64_t>{2});
    EXPECT_EQ(pop->query(), qevapp::station_query(BrowseRoute::tag("pop")));
}

TEST_F(PageQueries, ATagChoiceKeepsTheRecordsWithThatTagging) {
    auto source = P::record_source(*catalog_.container);
    // Renders the filter to SQL text without running it. The tag goes into binds, leaving a "?" in
    // the text, and the aliases counter, starting at 0, numbers the subquery "qev_r0".
    auto where = [&](qevapp::LibraryList list, std::optional<std::string> tag) {
        auto query = qevapp::library_query(list, tag);
        std::vector<P::Value> binds;
        uint64_t aliases = 0;
        // The table name has to fit the list, because the subquery refers back to it, as in
        // "recents.station".
        const char* table = list == qevapp::LibraryList::Recents ? "recents" : "favorites";
        auto sql =
            P::render_predicate(query.predicate, table, table, "id", {*source}, binds, aliases);
        EXPECT_TRUE(sql);
        // If rendering failed, the empty string makes the caller's comparison fail too instead of
        // reading a missing value.
        return sql.value_or("");
    };
    EXPECT_EQ(where(qevapp::LibraryList::Recents, "jazz"),
              "EXISTS (SELECT 1 FROM taggings AS qev_r0 WHERE qev_r0.station = recents.station AND "
              "(qev_r0.tag = ?))");
    EXPECT_EQ(where(qevapp::LibraryList::Favorites, "jazz"),
              "EXISTS (SELECT 1 FROM taggings AS qev_r0 WHERE qev_r0.station = favorites.station "
              "AND (qev_r0.tag = ?))");
    // With no tag chosen, recents are ordered by last played, newest first.
    EXPECT_EQ(qevapp::library_query(qevapp::LibraryList::Recents, std::nullopt).order,
              std::vector<P::OrderTerm>{P::OrderTerm::desc("played")});
}

TEST_F(PageQueries, LibraryListsFollowTheTagChoice) {
    const auto& container = catalog_.container;
    qevapp::toggle_favorite(container, uuid_of(1));
    qevapp::toggle_favorite(container, uuid_of(2));
    qevapp::add_tag(container, uuid_of(2), "Night");
    // Follows the taggings of all stations; the tag list that the index points into is built from
    // it.
    auto all_taggings = P::live_query<qev_model::Tagging>(container, P::Query{});

    auto index = under_owner([] { return qev_reactive::Signal<int64_t>::create(0); });
    // index.get() is a tracked read, unlike the untracked ones in the checks, so setting the index
    // re-evaluates the choice. The signal is captured by value; the container and all_taggings are
    // captured by reference and must outlive the query using them.
    qevapp::TagChoice choice = [&, index] {
        return qevapp::library_tag_at(index.get(),
                                      qevapp::library_tag_list(container, *all_taggings));
    };
    auto favorites = under_owner(
        [&] { return qevapp::library_entries(container, qevapp::LibraryList::Favorites, choice); });
    // Index 0 stands for no tag, so both favourites are listed.
    EXPECT_EQ(favorites->ids_untracked().size(), 2u);
    uint64_t version = favorites->version();

    // A new tag name changes the tag list; with index 0 the list stays unfiltered.
    qevapp::add_tag(container, uuid_of(1), "day");
    // The new tagging is flushed and the effects are run, so the unchanged version is seen after
    // the tag list has grown.
    ASSERT_TRUE(container->flush());
    qev_reactive::flush_effects();
    EXPECT_EQ(favorites->version(), version);

    // Index 0 is "no tag", 1 is "day" and 2 is "night": "day" comes first although it was added
    // later. Only station 2 carries "night".
    index.set(2);  // "night"
    qev_reactive::flush_effects();
    EXPECT_EQ(favorites->ids_untracked(),
              std::vector<uint64_t>{qev_model::station_record_id(uuid_of(2))});
    version = favorites->version();
    index.set(2);
    qev_reactive::flush_effects();
    EXPECT_EQ(favorites->version(), version) << "the same tag again";

    // The tag list has two names, so 7 is past its end and falls back to no filter instead of an
    // empty list.
    index.set(7);
    qev_reactive::flush_effects();
    EXPECT_EQ(favorites->ids_untracked().size(), 2u) << "past the end: every favourite";
    version = favorites->version();
    // The index changes from 7 to 9, but both mean no tag, so the query stays equal and must not
    // be re-targeted.
    index.set(9);
    qev_reactive::flush_effects();
    EXPECT_EQ(favorites->version(), version) << "one out-of-range index to another";
}
