// Attaching a station catalog read-only: schema names, the attach text, the
// reload of held records, live queries over the attached table, and
// re-attaching a replaced file.
#include "../changes/changes_fixture.hpp"
#include "qev_persistence/live/live_query.hpp"
#include "qev_reactive/reactive.hpp"

using namespace changes_test;
using qev_model::Station;

namespace {
// A catalog file with `count` stations named "{prefix} {i}" and a
// full-text index.
void write_catalog(const std::filesystem::path& path, uint64_t count, std::string_view prefix) {
    StoreConfig config;
    config.path = path.string();
    auto driver = SqliteDriver::open(config);
    // A failed ASSERT here returns only from this helper, so the calling test carries on.
    ASSERT_TRUE(driver) << driver.error().display();
    // The recursive query counts from 1 to `count`, and the rows go into an empty table in that
    // order, so rowid i holds "{prefix} i". The tests below rely on this when they use rowids as
    // record keys.
    auto r = (*driver)->execute_batch(fmt::format(
        "CREATE TABLE stations (uuid BLOB, name TEXT, url TEXT, url_resolved TEXT, homepage TEXT, "
        "favicon TEXT, country TEXT, countrycode TEXT, state TEXT, languagecodes TEXT, votes "
        "INTEGER, codec TEXT, bitrate INTEGER, hls INTEGER, lastcheckok INTEGER, clickcount "
        "INTEGER, curation REAL, r_nature TEXT);"
        "CREATE VIRTUAL TABLE stations_fts USING fts5(name);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO stations SELECT randomblob(16), '{} ' || i, 'http://s/' || i, '', '', '', "
        "'', '', '', '', 0, 'MP3', 128, 0, 1, 0, 0.0, '' FROM n;"
        "INSERT INTO stations_fts (rowid, name) SELECT rowid, name FROM stations;",
        count, prefix));
    ASSERT_TRUE(r) << r.error().display();
}

// Runs attaches against one container and picks recorded statements out of script_->executed, so
// tests can check both the results and the SQL that was sent.
class AttachDatabases : public ChangesTest {
  public:
    std::expected<void, DbError> attach(const std::filesystem::path& path,
                                        std::string_view name = "catalog") {
        return container_->attach_database(name, path.string(), catalog_schema());
    }
    std::vector<Executed> selects_of(std::string_view table) const {
        std::vector<Executed> out;
        for (const auto& e : script_->executed) {
            if (e.sql.starts_with("SELECT") && e.sql.find(table) != std::string::npos) {
                out.push_back(e);
            }
        }
        return out;
    }
    // Initialised when the fixture is constructed, so dir_ must have its value by then; setting it
    // in SetUp would be too late.
    std::filesystem::path catalog_ = dir_ / "stations.sqlite";
};
}  // namespace

TEST(AttachText, PathsBecomeReadOnlyUris) {
    // A plain path gains the file: prefix and mode=ro, with ?, # and % escaped because they have a
    // meaning of their own in a URI. Text that already has a scheme passes unchanged. The last two
    // cases mark the border: "://" counts as a URI, while ":/x" is still a path.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/data/stations.sqlite", "file:/data/stations.sqlite?mode=ro"},
        {"/tmp/a?b.sqlite", "file:/tmp/a%3Fb.sqlite?mode=ro"},
        {"/d/100%/x#y.sqlite", "file:/d/100%25/x%23y.sqlite?mode=ro"},
        {"file:/x.sqlite?mode=ro", "file:/x.sqlite?mode=ro"},
        {"https://host/x", "https://host/x"},
        {"://", "://"},
        {":/x", "file::/x?mode=ro"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(attach_uri(path), uri) << path;
}

TEST_F(AttachDatabases, SchemaNames) {
    write_catalog(catalog_, 2, "s");
    // Letters, digits and underscores are accepted, and the same file can be attached under
    // several names at once.
    for (std::string_view name : {"catalog", "Cat_2", "_"}) {
        EXPECT_TRUE(container_->attach_database(name, catalog_.string(), ModelSchema{})) << name;
    }
    // Clears the statements of the successful attaches, so the final check shows that a rejected
    // name runs no SQL.
    script_->executed.clear();
    for (std::string_view name : {"", "a b", "a.b", "a-b", "é"}) {
        auto r = container_->attach_database(name, catalog_.string(), ModelSchema{});
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(
            r.error().display(),
            fmt::format("Unsupported: attach_database: {} is not a plain SQL schema name", name));
    }
    EXPECT_TRUE(script_->executed.empty());
}

TEST_F(AttachDatabases, QueuedChangesAreWrittenFirstAndTheCatalogIsReadOnly) {
    write_catalog(catalog_, 2, "s");
    // The note is still queued when attach is called, so its transaction must be committed ahead
    // of the ATTACH statement.
    insert_note(1);
    ASSERT_TRUE(attach(catalog_));
    auto all = sqls();
    // Stops the test before the indexing below could run past the end.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "BEGIN");
    EXPECT_TRUE(all[1].starts_with("INSERT INTO notes"));
    EXPECT_EQ(all[2], "COMMIT");
    // The path is bound as a parameter, but the schema name stands in the SQL text itself.
    EXPECT_EQ(all[3], "ATTACH DATABASE ? AS catalog");

    // Goes straight to the driver, so the refusal comes from SQLite and not from a check in the
    // container.
    auto write =
        container_->driver()->execute("INSERT INTO catalog.stations (name) VALUES ('x')", {});
    ASSERT_FALSE(write);
    EXPECT_NE(write.error().message.find("attempt to write a readonly database"),
              std::string::npos);
}

TEST_F(AttachDatabases, MissingCatalogFailsAndCreatesNothing) {
    auto r = attach(dir_ / "missing.sqlite");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::Driver);
    // With mode=ro SQLite reports a missing file instead of creating an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.sqlite"));
    EXPECT_TRUE(container_->attached_schemas().empty());
}

TEST_F(AttachDatabases, PercentAndHashInTheDirectoryNameTheRightFile) {
    // Left unescaped in a URI, %41 would decode to "A" and # would start a fragment, so a
    // different file would be named.
    const auto odd = dir_ / "100%41 #1";
    std::filesystem::create_directories(odd);
    write_catalog(odd / "stations.sqlite", 3, "odd");
    ASSERT_TRUE(attach(odd / "stations.sqlite"));
    auto live = live_query<Station>(container_, Query{}.order_by(OrderTerm::asc("name")));
    // Three rows show that the attach reached the file written above.
    EXPECT_EQ(live->ids_untracked().size(), 3u);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        auto file = e.path().filename().string();
        if (!file.starts_with("lirra.db-")) entries.push_back(file);  // its journal files
    }
    // directory_iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    // The catalog directory and lirra.db, nothing created beside them.
    EXPECT_EQ(entries, (std::vector<std::string>{"100%41 #1", "lirra.db"}));
}

TEST_F(AttachDatabases, ReattachingBumpsLiveQueriesAndReloadsHeldRecordsInChunks) {
    write_catalog(catalog_, 1000, "old");
    ASSERT_TRUE(attach(catalog_));
    auto live = live_query<Station>(container_, Query{}.order_by(OrderTerm::asc("name")));
    ASSERT_EQ(live->ids_untracked().size(), 1000u);
    // Loads all 1000 rows as held records, which gives the refresh below something to re-read.
    live->load_rows(0, 1000);
    auto stations = container_->store<Station>();
    ASSERT_EQ(stations.len(), 1000u);

    // The held records are re-read in chunks.
    script_->executed.clear();
    ASSERT_TRUE(container_->refresh_from_database());
    auto reloads = selects_of("FROM catalog.stations WHERE rowid IN");
    // The 1000 keys are split at 450 binds for each statement: 450 + 450 + 100.
    ASSERT_EQ(reloads.size(), 3u);
    EXPECT_EQ(reloads[0].binds, 450u);
    EXPECT_EQ(reloads[1].binds, 450u);
    EXPECT_EQ(reloads[2].binds, 100u);
    EXPECT_EQ(live->version(), 0u);  // the same rows: nothing to publish

    // A replaced file: the live query follows it at once, and a station a
    // reader shows takes the new file's values and wakes the reader.
    auto name_of = [&stations](uint64_t key) {
        return qev_model::FieldRef<Station, std::string>::member<&Station::name>(
            qev_model::RecordRef<Station>::make(stations, key), "name");
    };
    std::vector<std::string> seen;
    auto owner = qev_reactive::create_root_owner();
    qev_reactive::with_owner(owner, [&] {
        // Reading both names makes the effect an observer of records 1 and 900, which is what
        // keeps them held through the re-attach. Its first run gives the "old" entry in `seen`.
        qev_reactive::create_effect([&seen, shown = name_of(1), gone = name_of(900)] {
            seen.push_back(shown.get() + "|" + gone.get());
        });
    });
    std::filesystem::remove(catalog_);
    // The new file has only rowids 1 to 5, so record 1 gets a new name and record 900 has no row.
    write_catalog(catalog_, 5, "new");
    ASSERT_TRUE(attach(catalog_)) << container_->last_error().value_or("");
    EXPECT_GT(live->version(), 0u);
    EXPECT_EQ(live->ids_untracked().size(), 5u);
    // Both changes reach the effect in a single run, so `seen` gains one entry, in which the
    // removed record's name reads as empty.
    qev_reactive::flush_effects();
    // Unobserved records went with the detach; the shown ones were merged
    // (900 is not in the new file, so it is removed).
    EXPECT_EQ(seen, (std::vector<std::string>{"old 1|old 900", "new 1|"}));
    EXPECT_EQ(stations.keys(), std::vector<uint64_t>{1});
    // Merging the reloaded values must not queue them as changes to write back.
    EXPECT_FALSE(container_->has_queued_changes());
    // The effect refers to the local `seen`, so it is disposed of before that goes out of scope.
    qev_reactive::dispose_owner(owner);
}

TEST_F(AttachDatabases, DetachingSkipsTheDetachedTablesWhenReloading) {
    write_catalog(catalog_, 3, "s");
    ASSERT_TRUE(attach(catalog_));
    auto station = container_->get<Station>(1);
    ASSERT_TRUE(station);
    auto name = qev_model::FieldRef<Station, std::string>::member<&Station::name>(*station, "name");
    auto owner = qev_reactive::create_root_owner();
    // The value is thrown away; reading it is enough to make the record observed, and the check
    // after the detach depends on that.
    qev_reactive::with_owner(owner,
                             [&] { qev_reactive::create_effect([name] { (void)name.get(); }); });

    // Must succeed even though a record from the detached table is still held and has no table to
    // be reloaded from.
    ASSERT_TRUE(container_->detach_database("catalog")) << container_->last_error().value_or("");
    EXPECT_TRUE(container_->attached_schemas().empty());
    EXPECT_TRUE(container_->store<Station>().contains(1));  // observed: kept
    EXPECT_TRUE(container_->detach_database("catalog"));    // not attached: nothing to do
    qev_reactive::dispose_owner(owner);
}
