// Attaching a catalog and its counts, the station lists of routes and
// searches, the rowid translation, and the display helpers.
#include <fmt/format.h>

#include <algorithm>

#include "fixture.hpp"
#include "qev_persistence/container/query_expressions.hpp"
#include "qev_persistence/query/render.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "qev_test/log_capture.hpp"

using namespace lirra_test;
using qevapp::BrowseRoute;
namespace P = qev_persistence;

namespace {

// Adds to the shared catalog fixture one helper that turns a route into station names, so that
// tests can compare whole lists in their order.
class CatalogQueries : public CatalogTest {
  protected:
    // The names of the stations a route lists, in list order.
    std::vector<std::string> listed(const BrowseRoute& route,
                                    const qevapp::AnsweredSearches& answered = {}) {
        // The query gets the searches the attached catalog has stored answers for, since
        // station_query builds a different query when the search's token is among them. With the
        // default, an empty set, every search takes the ordinary path.
        auto live = P::live_query<qevapp::Station>(catalog_.container,
                                                   qevapp::station_query(route, answered));
        std::vector<std::string> names;
        for (uint64_t id : live->ids_untracked()) {
            auto record = catalog_.container->get<qevapp::Station>(id);
            // A row id without a record becomes "?" instead of being skipped, so the list keeps
            // its length and the comparison fails visibly at that position.
            names.push_back(record ? record->get_untracked()->name : "?");
        }
        // Every listing also checks that the container recorded no error.
        // NoSearchTextIsAFullTextSyntaxError discards the names and relies on this line alone.
        EXPECT_EQ(catalog_.container->last_error(), std::nullopt) << route.payload;
        return names;
    }
};

// Seven stations, each there for one rule: 4 is offline, 5 has no stream URL, 6 has no country
// code, and 7 is the one given a curation value here. The tests below count on these numbers,
// names and tags, so a change here shifts their expected counts and lists.
std::vector<CatalogStation> small_catalog() {
    auto offline = station(4, "Offline Rock", "FR", {"rock"});
    offline.lastcheckok = 0;
    auto no_url = station(5, "Silent Rock", "DE", {"rock"});
    no_url.url.clear();
    auto no_code = station(6, "Nowhere Jazz", "", {"jazz"});
    auto lower = station(7, "Jazz Lounge", "DE", {"jazz", "lounge"});
    lower.curation = 0.9;
    return {station(1, "Rock Antenne", "DE", {"rock", "classic-rock"}),
            station(2, "Radio Roll", "DE", {"pop"}),
            station(3, "Rock n Roll Radio", "FR", {"oldies"}),
            offline,
            no_url,
            no_code,
            lower};
}

}  // namespace

// Watches an attachment from outside, through an effect on the change signal, and then attaches a
// second catalog over the first.
TEST_F(CatalogQueries, AttachPublishesTheCountsThenTheChangeThenTheFlag) {
    qev_test::LogCapture log;
    std::vector<std::string> seen;
    qev_reactive::with_owner(owner_, [&] {
        qev_reactive::create_effect([&, catalog = catalog_] {
            // Only `changed` is tracked. The count and the flag are read untracked, so each entry
            // in `seen` stands for a firing of `changed` (after the effect's first run) and not
            // for a write to one of the other two.
            catalog.changed.track();
            seen.push_back(fmt::format("changed: {} stations, attached {}",
                                       catalog.station_count.get_untracked(),
                                       catalog.attached.get_untracked()));
        });
    });
    EXPECT_TRUE(catalog_.container->attached_schemas().empty());
    attach(small_catalog());
    // Effects triggered by the attachment are run here, so the second entry in `seen` is certain
    // to be there before it is compared.
    qev_reactive::flush_effects();

    EXPECT_EQ(log.messages("qevapp::catalog"),
              std::vector<std::string>{"catalog attached: 6 stations"});
    EXPECT_TRUE(catalog_.attached.get_untracked());
    // Six of the seven: station 5 has no URL, while the offline station 4 still counts.
    EXPECT_EQ(catalog_.station_count.get_untracked(), 6) << "every station with a stream URL";
    EXPECT_EQ(seen, (std::vector<std::string>{"changed: 0 stations, attached false",
                                              "changed: 6 stations, attached true"}));
    // Online stations with a code only; most stations first.
    EXPECT_EQ(catalog_.countries.get_untracked(),
              (std::vector<qevapp::CatalogFacet>{{"DE", "Germany", 4}, {"FR", "France", 1}}));
    // The facets count more than the routes list. DE is 4 from stations 1, 2, 5 and 7, though 5
    // has no URL and the DE route leaves it out; "rock" is 3 from stations 1, 4 and 5, which
    // includes the offline one.
    auto tags = catalog_.tags.get_untracked();
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.front(), (qevapp::CatalogFacet{"rock", "rock", 3}));
    EXPECT_EQ(catalog_.languages.get_untracked().front(), (qevapp::CatalogFacet{"de", "de", 5}));

    // A newer copy replaces the counts and fires again.
    auto r = qevapp::attach_catalog(catalog_, write({station(1, "Only One")}, "newer"));
    ASSERT_TRUE(r) << r.error().display();
    qev_reactive::flush_effects();
    EXPECT_EQ(catalog_.station_count.get_untracked(), 1);
    // The first run, the first attachment and the second one make three entries; a second
    // attachment that published without firing `changed` would leave two.
    EXPECT_EQ(seen.size(), 3u);
}

// A copy of a written catalog with `sql` run on it.
fs::path altered_copy(const fs::path& database, const fs::path& copy, const std::string& sql) {
    // copy_file fails when the target exists, so each caller has to pass a file name of its own
    // within the test's directory.
    fs::copy_file(database, copy);
    P::StoreConfig config;
    config.path = copy.string();
    config.journal_mode = 0;
    auto db = P::SqliteDriver::open(config);
    // Failures are thrown because the ASSERT macros need a function that returns void; GoogleTest
    // reports the exception as a failure of the running test.
    if (!db) throw std::runtime_error(db.error().display());
    if (auto r = (*db)->execute_batch(sql); !r) throw std::runtime_error(r.error().display());
    return copy;
}

// A copy of a written catalog as an older writer left it: no stored counts
// or search answers, and a full-text index without prefix indexes, filled
// with the same texts.
fs::path older_copy(const fs::path& database, const fs::path& copy) {
    // With content='' the index keeps no texts of its own, so it has to be filled by hand, and
    // each row must carry the station's rowid, the only link back to its station. COALESCE is for
    // stations without tags, where group_concat over no rows gives NULL. VACUUM cannot run inside
    // a transaction, so the batch must not be wrapped in one.
    return altered_copy(database, copy, R"sql(
DROP TABLE summary_counts;
DROP TABLE search_answers;
DROP TABLE ranked_search_answers;
DROP TABLE stations_fts;
CREATE VIRTUAL TABLE stations_fts USING fts5(name, tags_text, country, content='');
INSERT INTO stations_fts (rowid, name, tags_text, country)
  SELECT s.rowid, s.name, COALESCE((SELECT group_concat(slug, ' ') FROM (SELECT t.slug
    FROM station_tags st JOIN tags t ON t.id = st.tag_id WHERE st.station_uuid = s.uuid
    ORDER BY t.slug)), ''), s.country FROM stations s;
VACUUM;
)sql");
}

// Attaches the same stations from six files that differ only in what is stored beside them, and
// expects the same lists from each. What may differ is how the lists are found, which the test
// reads from the statements that ran.
TEST_F(CatalogQueries, StoredCountsAndPrefixIndexesChangeNothingShown) {
    // Searches that more than 200 of the 2,000 stations match get answers.
    const fs::path current = write(qevapp::catalog_writer::generate_stations(2000), "current", 200);
    const fs::path older = older_copy(current, dir_ / "older.sqlite");
    // Positions matter: the end of the test reads lists[4] as the result of the search "r", so new
    // routes belong after it. "x" is the one entry whose list may be empty.
    const std::vector<BrowseRoute> routes{
        BrowseRoute::top(),          BrowseRoute::country("DE"),
        BrowseRoute::tag("rock"),    BrowseRoute::language("en"),
        BrowseRoute::search("r"),    BrowseRoute::search("ro"),
        BrowseRoute::search("jaz"),  BrowseRoute::search("rock f"),
        BrowseRoute::search("ra 9"), BrowseRoute::search("Моск"),
        BrowseRoute::search("p"),    BrowseRoute::search("x"),
        BrowseRoute::search("rock"), BrowseRoute::search("Roc K"),
        BrowseRoute::search("clas"), BrowseRoute::search("classic"),
        BrowseRoute::search("a"),    BrowseRoute::search("M"),
        BrowseRoute::search("fm")};
    // What one attached file showed, copied out of the signals, since the next file is attached to
    // the same catalog and replaces their values.
    struct Shown {
        qevapp::CatalogCounts counts;
        std::vector<std::vector<std::string>> lists;
        std::vector<std::string> statements;
        qevapp::AnsweredSearches answered;
        qevapp::SummaryCounts attached;
        // The statements the searches ran.
        std::vector<std::string> searched;
    };
    // Attaches a file, then lists every route. The statements are taken in two parts: those of the
    // attachment, before any list is read, and those of the searches alone.
    auto shown = [&](const fs::path& file) {
        const size_t from = mark();
        auto r = qevapp::attach_catalog(catalog_, file);
        EXPECT_TRUE(r) << r.error().display();
        Shown out{{catalog_.countries.get_untracked(), catalog_.tags.get_untracked(),
                   catalog_.languages.get_untracked(), catalog_.station_count.get_untracked()},
                  {},
                  since(from)};
        out.answered = catalog_.answered_searches.get_untracked();
        // After a failed attachment this stays at its default, and the failure is already reported
        // by the check above.
        if (r) out.attached = std::move(*r);
        for (const BrowseRoute& route : routes) {
            // A new mark for each route, so that the statements of the country, tag, language and
            // top lists stay out of `searched`.
            const size_t before = mark();
            out.lists.push_back(listed(route, out.answered));
            if (route.kind == BrowseRoute::Kind::Search) {
                for (std::string& sql : since(before)) out.searched.push_back(std::move(sql));
            }
        }
        return out;
    };
    const Shown with_index = shown(current);
    const Shown without = shown(older);
    // A catalog of the writer that stored its answers unordered, and copies
    // whose answers lack the columns the search reads: the searches take the
    // answers they can read, or rank every match, with the same lists.
    const Shown unordered = shown(
        altered_copy(current, dir_ / "unordered.sqlite", "DROP TABLE ranked_search_answers;"));
    // Only the unordered answers are unreadable here, so the ranked ones are used and the result
    // must equal that of the unaltered file.
    const Shown unordered_misshapen =
        shown(altered_copy(current, dir_ / "unordered-misshapen.sqlite",
                           "ALTER TABLE search_answers RENAME COLUMN station TO elsewhere;"));
    // Without the position column the ranked answers cannot be read in order, so the attachment
    // falls back to the unordered table: the same tokens, but in_list_order false.
    const Shown ranked_misshapen =
        shown(altered_copy(current, dir_ / "ranked-misshapen.sqlite",
                           "ALTER TABLE ranked_search_answers RENAME COLUMN position TO place;"));
    // Both tables lack a needed column. The attachment still succeeds, with no answered tokens,
    // and every search ranks its matches.
    const Shown misshapen =
        shown(altered_copy(current, dir_ / "misshapen.sqlite",
                           "ALTER TABLE search_answers RENAME COLUMN station TO elsewhere; ALTER "
                           "TABLE ranked_search_answers RENAME COLUMN station TO elsewhere;"));
    // Guards the comparisons that follow: with no answered tokens, the variants could agree
    // without any stored answer having been used.
    ASSERT_FALSE(with_index.answered.tokens.empty());
    EXPECT_TRUE(with_index.answered.in_list_order);
    const qevapp::AnsweredSearches unranked{with_index.answered.tokens, false};
    EXPECT_EQ(unordered.answered, unranked);
    EXPECT_EQ(unordered_misshapen.answered, with_index.answered);
    EXPECT_EQ(ranked_misshapen.answered, unranked);
    EXPECT_TRUE(misshapen.answered.tokens.empty());
    for (const Shown* other : {&unordered, &unordered_misshapen, &ranked_misshapen, &misshapen}) {
        EXPECT_EQ(other->lists, with_index.lists);
    }
    // Answered searches read their stored order without the full-text index;
    // the unordered answers still rank their stations through it. (The
    // index's own statements on its tables are left out.)
    auto full_text_reads = [](const std::vector<std::string>& statements) {
        // The prefix picks out the list's own query, and the second condition keeps those that go
        // through the full-text index.
        return std::ranges::count_if(statements, [](const std::string& sql) {
            return sql.starts_with("SELECT catalog.stations.rowid FROM") &&
                   sql.find("stations_fts") != std::string::npos;
        });
    };
    // Strictly fewer, because a search answered in list order skips the index. The unordered
    // answers save no such read, so their number equals that of the older copy, which has no
    // answers at all.
    EXPECT_LT(full_text_reads(with_index.searched), full_text_reads(unordered.searched));
    EXPECT_EQ(full_text_reads(unordered.searched), full_text_reads(without.searched));

    EXPECT_EQ(with_index.counts, without.counts);
    // These floors keep the equality above from holding merely because both sides are nearly
    // empty.
    EXPECT_GE(with_index.counts.countries.size(), 25u);
    EXPECT_GE(with_index.counts.tags.size(), 30u);
    for (size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(with_index.lists[i], without.lists[i]) << routes[i].payload;
        if (routes[i].payload != "x") {
            EXPECT_FALSE(with_index.lists[i].empty()) << routes[i].payload;
        }
    }
    // The stored counts are read, not counted again; the older copy is
    // counted.
    auto counted = [](const std::vector<std::string>& statements) {
        // Matches the whole statement text against the constant the catalog code runs, so one
        // exact query stands as the sign that facets were counted: none for the current file, one
        // for the older copy.
        return std::ranges::count(statements, qev_model::catalog_sql::COUNTRY_FACETS);
    };
    EXPECT_EQ(counted(with_index.statements), 0);
    EXPECT_EQ(counted(without.statements), 1);
    // The attachment says which, with the counts it published, so that the
    // counted ones can be kept.
    EXPECT_EQ(with_index.attached.origin, qevapp::CountsOrigin::Stored);
    EXPECT_EQ(without.attached.origin, qevapp::CountsOrigin::Counted);
    EXPECT_EQ(with_index.attached.counts, with_index.counts);
    EXPECT_EQ(without.attached.counts, without.counts);
    // The short searches are answered ("R" as "r"), and so are the longer
    // words that begin many stations' words; the others, the searches of two
    // words and the older copy rank every match.
    EXPECT_TRUE(without.answered.tokens.empty());
    // The last file attached was a copy with unreadable answers. The final listing uses the
    // answers of the current file, so that file has to be attached again first.
    ASSERT_TRUE(qevapp::attach_catalog(catalog_, current));
    for (const char* token : {"r", "ro", "p", "rock", "clas", "classic"}) {
        // binary_search needs sorted input, so this also relies on the tokens being kept in
        // ascending order.
        EXPECT_TRUE(std::ranges::binary_search(with_index.answered.tokens, std::string(token)))
            << token;
    }
    for (const char* token : {"x", "kiss", "radi", "radio"}) {
        EXPECT_FALSE(std::ranges::binary_search(with_index.answered.tokens, std::string(token)))
            << token;
    }
    // Two words make no answered search, even though "rock" alone is one, so the query must be the
    // same with and without the answers.
    EXPECT_EQ(qevapp::station_query(BrowseRoute::search("rock f"), with_index.answered),
              qevapp::station_query(BrowseRoute::search("rock f")));
    // " R!" comes down to the token "r", so the answers change its query; the listing below then
    // has to equal the one for a plain "r".
    EXPECT_NE(qevapp::station_query(BrowseRoute::search(" R!"), with_index.answered),
              qevapp::station_query(BrowseRoute::search(" R!")));
    EXPECT_EQ(listed(BrowseRoute::search(" R!"), with_index.answered), with_index.lists[4]);
}

// An attachment can fail after the database itself was attached. The flag and the count must then
// keep their earlier values.
TEST_F(CatalogQueries, FailedCountsLeaveEverySignalUnchanged) {
    // A database without the publisher's tables attaches, then fails to count.
    const fs::path bare = dir_ / "bare.sqlite";
    {
        // The inner block ends the driver's life, and with it the connection, before the same file
        // is attached.
        P::StoreConfig config;
        config.path = bare.string();
        auto db = P::SqliteDriver::open(config);
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->execute_batch("CREATE TABLE stations (uuid BLOB, url TEXT);"));
    }
    auto r = qevapp::attach_catalog(catalog_, bare);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("no such column"), std::string::npos) << r.error().display();
    EXPECT_FALSE(catalog_.attached.get_untracked());
    EXPECT_EQ(catalog_.station_count.get_untracked(), 0);
    // The schema remains attached after the failure, so attached_schemas() cannot stand in for the
    // `attached` flag when asking whether the catalog is usable.
    EXPECT_EQ(catalog_.container->attached_schemas(), std::vector<std::string>{"catalog"});
}

// Each route leaves out stations 4 and 5, whatever their country or tags.
TEST_F(CatalogQueries, RoutesListOnlineStationsWithAStreamUrl) {
    attach(small_catalog());
    using V = std::vector<std::string>;
    // Station 7 leads through its curation of 0.9. The others have none and follow by votes, which
    // puts them in the order 6, 3, 2, 1.
    EXPECT_EQ(listed(BrowseRoute::top()),
              (V{"Jazz Lounge", "Nowhere Jazz", "Rock n Roll Radio", "Radio Roll", "Rock Antenne"}))
        << "curation first (none is lowest), then votes";
    EXPECT_EQ(listed(BrowseRoute::country("DE")), (V{"Jazz Lounge", "Radio Roll", "Rock Antenne"}));
    // Three stations carry the tag, but 4 is offline and 5 has no URL, which leaves station 1.
    EXPECT_EQ(listed(BrowseRoute::tag("rock")), (V{"Rock Antenne"}));
    EXPECT_EQ(listed(BrowseRoute::tag("jazz")), (V{"Jazz Lounge", "Nowhere Jazz"}));
    EXPECT_EQ(listed(BrowseRoute::language("fr")), (V{"Rock n Roll Radio"}));
    EXPECT_EQ(listed(BrowseRoute::country("XX")), V{});
    // Searches find offline stations too, never one without a stream URL.
    auto found = listed(BrowseRoute::search("rock"));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (V{"Offline Rock", "Rock Antenne", "Rock n Roll Radio"}));
    // Text without a single token is treated as no search and gives the top list, so here the
    // offline station is left out again.
    EXPECT_EQ(listed(BrowseRoute::search("!!")), listed(BrowseRoute::top()));
}

// Every word must match, each as a prefix, in the name or the tags. "rock roll" thus drops Radio
// Roll, which lacks the first word. "rock germany" shows that the column filter covers all the
// words: if it held for the first one only, "germany" would match in the country column.
TEST_F(CatalogQueries, SearchTokensStayInsideTheColumnFilter) {
    // "Roll" appears in a name once and in tags once; "classic" only in tags;
    // "germany" only in the country column, which searches never read.
    attach(small_catalog());
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, V>> cases{
        {"rock roll", V{"Rock n Roll Radio"}},
        {"ROCK, 'n' roll!!", V{"Rock n Roll Radio"}},
        {"ro", V{"Rock Antenne", "Offline Rock", "Rock n Roll Radio", "Radio Roll"}},
        {"classic", V{"Rock Antenne"}},
        {"lounge jazz", V{"Jazz Lounge"}},
        {"germany", V{}},
        {"rock germany", V{}},
    };
    for (const auto& [text, names] : cases) {
        auto got = listed(BrowseRoute::search(text));
        std::sort(got.begin(), got.end());
        V want = names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << text;
    }
}

// Each token is quoted and followed by a star, so words such as NEAR and AND are searched as text
// and not read as operators. The case is kept, an apostrophe stays within its token, and a quote
// or star splits it: a"b*c gives a, b and c. Text without tokens, including bytes that are not
// UTF-8, gives no match text at all.
TEST(SearchMatchText, TokensBecomePrefixPhrasesInTheNameAndTagColumns) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"rock, 'n' ROLL!!", R"({name tags_text} : ("rock"* "'n'"* "ROLL"*))"},
        {"  jazz ", R"({name tags_text} : ("jazz"*))"},
        {"Ünïcödé 東京 ٣", R"({name tags_text} : ("Ünïcödé"* "東京"* "٣"*))"},
        {"a\"b*c", R"({name tags_text} : ("a"* "b"* "c"*))"},
        {"NEAR(x AND y", R"({name tags_text} : ("NEAR"* "x"* "AND"* "y"*))"},
        {"!!", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& [text, match] : cases)
        EXPECT_EQ(qevapp::search_match_text(text), match) << text;
}

TEST_F(CatalogQueries, NoSearchTextIsAFullTextSyntaxError) {
    attach(small_catalog());
    for (std::string_view text :
         {"\"", "\"\"",  "*",           "rock*",   "AND",   "OR NOT", "NEAR(",     "NEAR(rock, 2)",
          "-",  "-rock", "(",           "((rock",  "rock)", "{name}", "name:rock", "^rock",
          "'",  "''",    "rock + roll", "a\"b\"c", "\\",    "%_",     "😀",         "col : x"}) {
        // The names are dropped on purpose; the check is the container's last error, made inside
        // listed().
        listed(BrowseRoute::search(std::string(text)));
    }
}

// An unattached catalog must answer with nothing and without running SQL, since a query on its
// tables would fail.
TEST_F(CatalogQueries, FindStationNeedsAnAttachedCatalog) {
    const size_t before = mark();
    EXPECT_EQ(qevapp::find_station(catalog_, uuid_of(1)), std::nullopt);
    EXPECT_TRUE(since(before).empty()) << "no statement before a catalog is attached";
    attach(small_catalog());
    auto found = qevapp::find_station(catalog_, uuid_of(3));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Rock n Roll Radio");
    EXPECT_EQ(found->countrycode, "FR");
    EXPECT_EQ(qevapp::find_station(catalog_, uuid_of(99)), std::nullopt);
    // An empty uuid is an ordinary miss, like the unknown 99.
    EXPECT_EQ(qevapp::find_station(catalog_, {}), std::nullopt);
}

// Tags come back in the catalog's order and codecs in upper case, whatever was written: "rock,
// ambient" reads as "ambient, rock" and "aac+" as "AAC+".
TEST_F(CatalogQueries, StreamsAndTagsOfAStation) {
    auto s = station(1, "Many Streams", "DE", {"rock", "ambient"});
    s.streams = {{"https://a/1", "https://a/1r", "aac+", 64, true, "HLS"},
                 {"https://a/2", "", "flac", 1411, false, "Lossless"}};
    // A station with more tags than a page or a row reads: the first ones in
    // the catalog's order are read, and the count says how many there are.
    std::vector<std::string> many;
    // Padding to three digits makes text order equal to number order; without it "tag-10" would
    // sort before "tag-2" and the first tags would not be a plain prefix of `many`.
    for (int i = 0; i < 120; ++i) many.push_back(fmt::format("tag-{:03}", i));
    attach({s, station(2, "Other", "DE", {"pop"}), station(3, "Tagged", "DE", many)});
    const std::vector<std::string> first(many.begin(), many.begin() + qevapp::station_tag_limit);
    // The fallback is the full list of 120, which differs from the expected one, so a failed read
    // cannot pass. The other value_or calls in this test likewise fall back to a wrong value.
    EXPECT_EQ(qevapp::station_tags(*catalog_.container, uuid_of(3)).value_or(many), first);
    EXPECT_EQ(qevapp::station_tag_count(*catalog_.container, uuid_of(3)).value_or(0), 120u);
    // Rowids follow the order in which the stations were written, so 1 and 3 are the first and the
    // third.
    auto by_rowid = qevapp::station_tags_by_rowid(*catalog_.container, std::vector<int64_t>{1, 3});
    ASSERT_TRUE(by_rowid);
    EXPECT_EQ((*by_rowid)[1], (std::vector<std::string>{"ambient", "rock"}));
    EXPECT_EQ((*by_rowid)[3], first);
    auto streams = qevapp::station_streams(*catalog_.container, uuid_of(1));
    ASSERT_TRUE(streams);
    EXPECT_EQ(*streams, (std::vector<qevapp::StreamVariant>{
                            {"https://a/1", "https://a/1r", "AAC+", 64, true, "HLS"},
                            {"https://a/2", "", "FLAC", 1411, false, "Lossless"}}));
    auto tags = qevapp::station_tags(*catalog_.container, uuid_of(1));
    ASSERT_TRUE(tags);
    EXPECT_EQ(*tags, (std::vector<std::string>{"ambient", "rock"}));
    EXPECT_EQ(qevapp::station_tags(*catalog_.container, uuid_of(9))
                  .value_or(std::vector<std::string>{"x"}),
              std::vector<std::string>{});
    EXPECT_EQ(qevapp::station_tag_count(*catalog_.container, uuid_of(1)).value_or(0), 2u);
    EXPECT_EQ(qevapp::station_tag_count(*catalog_.container, uuid_of(9)).value_or(1), 0u);
}

// Texts have a bound in bytes when read. Most are cut there, at a character boundary, but a stream
// URL beyond its bound is dropped, since a shortened URL would lead elsewhere.
TEST_F(CatalogQueries, LongCatalogTextsAreReadWithinTheirBounds) {
    // Combining marks after one base letter: 100 KB that shape as one cluster.
    std::string name = "a";
    while (name.size() < 100'000) name += "\xCC\x81";
    const std::string long_url = "https://stream.example.net/" + std::string(10'000, 'u');
    auto s = station(1, name, "DE", {std::string(5000, 't'), "rock"});
    s.country = std::string(3000, 'c');
    s.streams = {
        {long_url, "https://a/1r", std::string(2000, 'm'), 64, false, std::string(2000, 'l')}};
    attach({s, station(2, "Other", "FR", {"pop"})});

    // Sizes, not texts: a failure would otherwise print 100 KB. The cut falls
    // before the last whole mark within 1 KiB.
    auto sizes = [](const std::vector<std::string>& texts) {
        std::vector<size_t> out;
        for (const std::string& t : texts) out.push_back(t.size());
        return out;
    };
    EXPECT_EQ(sizes(listed(BrowseRoute::top())), (std::vector<size_t>{5, 1023}));
    auto found = qevapp::find_station(catalog_, uuid_of(1));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name.size(), 1023u);
    // The cut name is a true prefix: nothing is added to mark the cut.
    EXPECT_TRUE(name.starts_with(found->name));
    // One-byte letters fill the bound exactly, so 1024 here against 1023 for the name shows the
    // effect of the two-byte marks.
    EXPECT_EQ(found->country.size(), 1024u);

    auto tags = qevapp::station_tags(*catalog_.container, uuid_of(1));
    ASSERT_TRUE(tags);
    EXPECT_EQ(sizes(*tags), (std::vector<size_t>{4, 1024}));
    auto streams = qevapp::station_streams(*catalog_.container, uuid_of(1));
    ASSERT_TRUE(streams && streams->size() == 1);
    const qevapp::StreamVariant& v = streams->front();
    EXPECT_EQ(sizes({v.url, v.url_resolved, v.codec, v.label}),
              (std::vector<size_t>{0, 12, 1024, 1024}))
        << "a URL beyond its bound reads as empty, other texts are cut";

    std::vector<size_t> country_labels;
    for (const auto& facet : catalog_.countries.get_untracked())
        country_labels.push_back(facet.label.size());
    // Sorted because only the sizes matter here: 6 is "France" and 1024 the cut country name. The
    // tag keys below are "pop", "rock" and the cut tag.
    std::ranges::sort(country_labels);
    EXPECT_EQ(country_labels, (std::vector<size_t>{6, 1024}));
    std::vector<size_t> tag_keys;
    for (const auto& facet : catalog_.tags.get_untracked()) tag_keys.push_back(facet.key.size());
    std::ranges::sort(tag_keys);
    EXPECT_EQ(tag_keys, (std::vector<size_t>{3, 4, 1024}));
}

// The lookup answers per input position: a repeated rowid gives its uuid each time, and a missing
// one is left out without a gap, so the result can be shorter than the input.
TEST_F(CatalogQueries, UuidsByRowidRunInChunksAndKeepTheInputOrder) {
    EXPECT_TRUE(qevapp::station_uuids_by_rowid(catalog_, std::vector<int64_t>{1}).empty())
        << "nothing before a catalog is attached";
    std::vector<CatalogStation> stations;
    // The number is cast to one byte, so the loop must stay below 256 for the stations to remain
    // distinct.
    for (int i = 0; i < 240; ++i) stations.push_back(station(static_cast<uint8_t>(i), "S"));
    attach(stations);
    // 1,200 rowids: five passes over rowids 240 down to 1, with some missing.
    std::vector<int64_t> rowids;
    for (int pass = 0; pass < 5; ++pass) {
        // In the last pass odd ids move up by 1000, beyond the 240 stations, so 120 of its lookups
        // find nothing.
        for (int64_t id = 240; id >= 1; --id)
            rowids.push_back(pass == 4 && id % 2 ? id + 1000 : id);
    }
    ASSERT_EQ(rowids.size(), 1200u);
    const size_t before = mark();
    auto uuids = qevapp::station_uuids_by_rowid(catalog_, rowids);
    size_t selects = 0;
    for (const auto& sql : since(before)) selects += sql.starts_with("SELECT rowid, uuid") ? 1 : 0;
    // Three statements for 1,200 rowids means full chunks hold between 400 and 599 of them.
    EXPECT_EQ(selects, 3u);
    ASSERT_EQ(uuids.size(), 1200u - 120u);
    // The first four passes find everything, so for 4 * 240 = 960 entries output and input
    // positions agree. Rowids start at 1 and the vector at 0, hence the - 1: rowid 240 is
    // stations[239].
    for (size_t i = 0; i < 960; ++i) {
        EXPECT_EQ(uuids[i], stations[static_cast<size_t>(rowids[i] - 1)].uuid) << i;
    }
    EXPECT_EQ(uuids[960], stations[239].uuid);
    // Rowid 239 was moved away, so 238 follows 240 directly, and that is stations[237].
    EXPECT_EQ(uuids[961], stations[237].uuid) << "the odd rowids of the last pass are missing";
}

// Surrounding whitespace is trimmed, including the no-break and em spaces, and either case is
// accepted. What remains must be two ASCII letters: "Ü" takes two bytes in UTF-8, so a check of
// the length alone would let it through.
TEST(DisplayHelpers, CountryFlags) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {" de ", "🇩🇪"}, {"de", "🇩🇪"}, {"Fr", "🇫🇷"}, {"\tUS\n", "🇺🇸"}, {"\u00a0nl\u2003", "🇳🇱"},
        {"D", ""},      {"DEU", ""},  {"1A", ""},   {"", ""},         {"  ", ""},
        {"D E", ""},    {"Ü", ""},
    };
    for (const auto& [code, flag] : cases) EXPECT_EQ(qevapp::country_flag(code), flag) << code;
    // Each letter maps to a regional indicator counted from A at U+1F1E6, so Z, 25 further on, is
    // U+1F1FF.
    EXPECT_EQ(qevapp::flag_emoji('Z', 'A'), "\U0001F1FF\U0001F1E6");
}

TEST(DisplayHelpers, UuidText) {
    std::vector<uint8_t> sixteen;
    // Multiplying by 17 repeats the hex digit, 10 * 17 = 0xaa, so each byte shows its own position
    // in the text.
    for (uint8_t i = 0; i < 16; ++i) sixteen.push_back(static_cast<uint8_t>(i * 17));
    EXPECT_EQ(qevapp::uuid_text(sixteen), "00112233-4455-6677-8899-aabbccddeeff");
    // The hyphens belong to the 16-byte form only; another length gives plain hex, with the
    // leading zero of 0x0a kept.
    EXPECT_EQ(qevapp::uuid_text(std::vector<uint8_t>{0x0a, 0xbc, 0xff}), "0abcff");
    EXPECT_EQ(qevapp::uuid_text({}), "");
}
