// "lirra.db" as the container leaves it: its tables, indexes and fingerprint
// rows on a fresh file, no DDL on reopening, and an older recents table
// brought up to date.
#include <gtest/gtest.h>

#include "container_fixture.hpp"
#include "qev_test/log_capture.hpp"

using namespace container_test;

using ListenerDatabase = TempDb;

// Opens the container on files in different states and checks what it leaves in them: a fresh
// file, one it made earlier, an older table, a table with extra columns and one with a stale
// fingerprint. Results are read back with SQL, and where the point is which statements ran, the
// second open gets a trace. The fingerprints listed for a fresh file are also what repaired tables
// must end up with, so changing a declaration means updating them in several tests.
TEST_F(ListenerDatabase, FreshFileGetsExactlyTheDeclaredSchema) {
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container) << container.error().display();
    auto driver = (*container)->driver();

    EXPECT_EQ(
        texts_of(*driver, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
        (std::vector<std::string>{"_qev_schema", "favorites", "notes", "recents", "taggings"}));
    // The bookkeeping table _qev_schema is missing from this list although it exists: it is not a
    // STRICT table, while the four record tables are.
    EXPECT_EQ(texts_of(*driver,
                       "SELECT name FROM pragma_table_list WHERE schema = 'main' AND strict = 1 "
                       "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"favorites", "notes", "recents", "taggings"}));
    // SQLite names its automatic indexes with the sqlite_ prefix, so the filter leaves just the
    // ones created by name.
    EXPECT_EQ(texts_of(*driver,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND name "
                       "NOT LIKE 'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"qev_idx_favorites_added", "qev_idx_favorites_station",
                                        "qev_idx_notes_station", "qev_idx_recents_played",
                                        "qev_idx_recents_station", "qev_idx_taggings_station",
                                        "qev_idx_taggings_station_tag", "qev_idx_taggings_tag"}));
    // Table rows carry version 0. The version of the database as a whole sits in a separate '_db'
    // row, which is absent here because the open was given no migration stages.
    EXPECT_EQ(rows_of(*driver,
                      "SELECT table_name, fingerprint, version FROM _qev_schema ORDER BY "
                      "table_name"),
              (std::vector<std::vector<Value>>{
                  {Value::text("favorites"), Value::text("a5ae1f4914d8c47a"), Value::integer(0)},
                  {Value::text("notes"), Value::text("1c15f6c542ee1085"), Value::integer(0)},
                  {Value::text("recents"), Value::text("24adf0100bd59852"), Value::integer(0)},
                  {Value::text("taggings"), Value::text("a881eb49d85e4898"), Value::integer(0)},
              }));
    // sqlite_master holds the text of the CREATE statement, so this pins column order, constraints
    // and the STRICT suffix at once.
    EXPECT_EQ(texts_of(*driver, "SELECT sql FROM sqlite_master WHERE name = 'recents'"),
              std::vector<std::string>{"CREATE TABLE recents (id INTEGER PRIMARY KEY, station BLOB "
                                       "NOT NULL, played INTEGER NOT NULL) STRICT"});
}

TEST_F(ListenerDatabase, RelationsAreAppendedInRegistrationOrder) {
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container);
    std::vector<std::string> names;
    for (const auto& r : (*container)->relations()) {
        names.push_back(std::string(r.table) + "." + std::string(r.relation));
    }
    // The vectors are compared in order. Tables come as favorites, recents, notes, taggings, which
    // is not alphabetical, and within favorites and recents the link precedes the taggings
    // relation.
    EXPECT_EQ(names,
              (std::vector<std::string>{"favorites.link", "favorites.taggings", "recents.link",
                                        "recents.taggings", "notes.link", "taggings.link"}));
    auto link = (*container)->find_relation("notes", "link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target_table, "catalog.stations");
    EXPECT_EQ(link->target_column, "uuid");
}

TEST_F(ListenerDatabase, ReopeningIssuesNoDdl) {
    // The container is a temporary destroyed at the end of this statement, so the second open
    // starts on a file that nobody else holds.
    ASSERT_TRUE(ModelContainer::open(config(), listener_schema(), {}));
    auto statements = std::make_shared<std::vector<std::string>>();
    // Only this open is traced; the CREATE statements of the first one never reach the list.
    auto reopened = ModelContainer::open(config(statements), listener_schema(), {});
    ASSERT_TRUE(reopened);
    for (const auto& sql : *statements) EXPECT_FALSE(is_ddl(sql)) << sql;
    size_t fingerprint_reads = 0;
    for (const auto& sql : *statements) {
        if (sql.starts_with("SELECT fingerprint FROM _qev_schema")) ++fingerprint_reads;
    }
    // One read for each of the four tables. It also proves that the trace was recording, since the
    // loop above would pass on an empty list.
    EXPECT_EQ(fingerprint_reads, 4u);
}

TEST_F(ListenerDatabase, OlderRecentsTableGainsPlayed) {
    {
        // This table has neither the played column nor STRICT, and the file has no _qev_schema
        // yet. The driver goes out of scope with the block, before the container opens the file.
        auto d = raw_driver();
        ASSERT_TRUE(
            d->execute_batch("CREATE TABLE recents (id INTEGER PRIMARY KEY, station BLOB NOT NULL);"
                             "INSERT INTO recents (id, station) VALUES (1, x'01'), (2, x'02');"));
    }
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container) << container.error().display();
    auto driver = (*container)->driver();
    // The added column is nullable, whereas a fresh table declares played NOT NULL. The column
    // name notnull is quoted because NOTNULL is also an SQLite operator.
    EXPECT_EQ(rows_of(*driver,
                      "SELECT type, \"notnull\" FROM pragma_table_info('recents') WHERE "
                      "name = 'played'"),
              (std::vector<std::vector<Value>>{{Value::text("INTEGER"), Value::integer(0)}}));
    // Both old rows read 0 for the new column, the same value that recents_table() lists as its
    // default for played.
    EXPECT_EQ(rows_of(*driver, "SELECT id, played FROM recents ORDER BY id"),
              (std::vector<std::vector<Value>>{{Value::integer(1), Value::integer(0)},
                                               {Value::integer(2), Value::integer(0)}}));
    EXPECT_EQ(
        texts_of(*driver, "SELECT name FROM sqlite_master WHERE name = 'qev_idx_recents_played'"),
        std::vector<std::string>{"qev_idx_recents_played"});
    // The fingerprint equals that of a fresh file even though this table is not STRICT and allows
    // NULL in played. It therefore stands for the declaration, not for the exact form of the table
    // on disk.
    EXPECT_EQ(texts_of(*driver, "SELECT fingerprint FROM _qev_schema WHERE table_name = 'recents'"),
              std::vector<std::string>{"24adf0100bd59852"});
}

// An older build must not delete what a newer build stored in columns it
// does not know.
TEST_F(ListenerDatabase, UndeclaredColumnsAreDroppedOnlyWhenEmpty) {
    {
        auto d = raw_driver();
        // Two undeclared columns: mood holds 'happy' in the only row, the other is NULL
        // throughout. The second name contains a double quote, written doubled in SQL, so dropping
        // it works only if the identifier is quoted properly.
        ASSERT_TRUE(
            d->execute_batch("CREATE TABLE notes (id INTEGER PRIMARY KEY, station BLOB NOT NULL, "
                             "text TEXT NOT NULL, "
                             "mood TEXT, \"odd\"\"name\" TEXT);"
                             "INSERT INTO notes VALUES (1, x'01', 'hi', 'happy', NULL);"));
    }
    // The capture has to exist before the open, because the messages are logged during it.
    qev_test::LogCapture log;
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container) << container.error().display();
    // One message per undeclared column, in the order the columns stand in the table. The name is
    // logged with its single quote, not in the doubled SQL form.
    EXPECT_EQ(log.messages("qev_persistence"),
              (std::vector<std::string>{
                  "keeping column notes.mood: this build does not declare it, but it holds data",
                  "dropping undeclared empty column notes.odd\"name"}));
    auto driver = (*container)->driver();
    EXPECT_EQ(texts_of(*driver, "SELECT name FROM pragma_table_info('notes')"),
              (std::vector<std::string>{"id", "station", "text", "mood"}));
    EXPECT_EQ(texts_of(*driver, "SELECT mood FROM notes"), std::vector<std::string>{"happy"});
}

TEST_F(ListenerDatabase, ChangedFingerprintOnAMatchingTableOnlyAddsIndexes) {
    ASSERT_TRUE(ModelContainer::open(config(), listener_schema(), {}));
    {
        auto d = raw_driver();
        // The table itself is left as declared. The altered fingerprint makes the next open look
        // at it again, and the dropped index gives that open something to restore.
        ASSERT_TRUE(d->execute_batch(
            "DROP INDEX qev_idx_notes_station;"
            "UPDATE _qev_schema SET fingerprint = 'stale' WHERE table_name = 'notes';"));
    }
    auto statements = std::make_shared<std::vector<std::string>>();
    ASSERT_TRUE(ModelContainer::open(config(statements), listener_schema(), {}));
    std::vector<std::string> ddl;
    for (const auto& sql : *statements) {
        if (is_ddl(sql)) ddl.push_back(sql);
    }
    // The whole DDL list is compared, so a rebuild of notes or any statement for the other three
    // tables, whose fingerprints still match, would fail here.
    EXPECT_EQ(ddl, std::vector<std::string>{
                       "CREATE INDEX IF NOT EXISTS qev_idx_notes_station ON notes(station)"});
    auto d = raw_driver();
    // The 'stale' value has been replaced by the declared fingerprint, the value a later open
    // compares against.
    EXPECT_EQ(texts_of(*d, "SELECT fingerprint FROM _qev_schema WHERE table_name = 'notes'"),
              std::vector<std::string>{"1c15f6c542ee1085"});
}
