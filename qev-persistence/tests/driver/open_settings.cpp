// What `SqliteDriver::open` makes of a configuration: journal, foreign keys,
// the refused key, the untrusted-schema settings and the hooks.
#include <gtest/gtest.h>

#include "driver_fixture.hpp"

using namespace driver_test;

TEST(SqliteDriverOpen, FileUsesWalAndForeignKeysMemoryKeepsItsJournal) {
    TempDir dir;
    StoreConfig file_config;
    file_config.path = (dir.path() / "a.db").string();
    auto file = open_or_fail(std::move(file_config));
    ASSERT_TRUE(file);
    EXPECT_EQ(single(*file, "PRAGMA journal_mode"), Value::text("wal"));
    EXPECT_EQ(single(*file, "PRAGMA foreign_keys"), Value::integer(1));
    EXPECT_EQ(single(*file, "PRAGMA busy_timeout"), Value::integer(5000));
    EXPECT_TRUE(fs::exists(dir.path() / "a.db"));

    auto memory = open_or_fail(memory_config());
    ASSERT_TRUE(memory);
    // An in-memory database cannot use WAL, so the default setting must neither fail the open nor
    // change this journal.
    EXPECT_EQ(single(*memory, "PRAGMA journal_mode"), Value::text("memory"));
    EXPECT_EQ(single(*memory, "PRAGMA foreign_keys"), Value::integer(1));

    // Both values differ from the defaults seen above, 1 and 5000, which shows that the
    // configuration reaches the connection.
    StoreConfig plain = memory_config();
    plain.foreign_keys = false;
    plain.busy_timeout_ms = 250;
    auto loose = open_or_fail(std::move(plain));
    ASSERT_TRUE(loose);
    EXPECT_EQ(single(*loose, "PRAGMA foreign_keys"), Value::integer(0));
    EXPECT_EQ(single(*loose, "PRAGMA busy_timeout"), Value::integer(250));
}

TEST(SqliteDriverOpen, KeyIsRefusedAfterTheFileIsCreated) {
    TempDir dir;
    StoreConfig config;
    config.path = (dir.path() / "secret.db").string();
    config.key = "hunter2";
    auto driver = SqliteDriver::open(std::move(config));
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error().kind, DbErrorKind::Unsupported);
    EXPECT_EQ(driver.error().message, "this build has no encryption — enable the `cipher` feature");
    // The refusal does not remove the file that opening created.
    EXPECT_TRUE(fs::exists(dir.path() / "secret.db"));
}

TEST(SqliteDriverOpen, UnopenablePathsFailWithDriverErrors) {
    TempDir dir;
    // The first path lacks its parent directory. The second has a zero byte inside, and the
    // explicit length 11 keeps it: without it the string would end after "bad".
    const std::string cases[] = {
        (dir.path() / "missing-dir" / "x.db").string(),
        std::string("bad\0path.db", 11),
    };
    for (const auto& path : cases) {
        StoreConfig config;
        config.path = path;
        auto driver = SqliteDriver::open(std::move(config));
        ASSERT_FALSE(driver) << path;
        EXPECT_EQ(driver.error().kind, DbErrorKind::Driver);
        EXPECT_FALSE(driver.error().message.empty());
    }
}

// Attached catalog files come from outside: their schema must not be trusted.
TEST(SqliteDriverOpen, SchemasAreUntrusted) {
    auto driver = open_or_fail(memory_config());
    ASSERT_TRUE(driver);
    // Passing -1 to sqlite3_db_config reads a setting without changing it. The starting value -1
    // is neither on nor off, so a call that wrote nothing would fail the checks.
    int defensive = -1;
    int trusted = -1;
    sqlite3_db_config(driver->connection(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(driver->connection(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted, 0);
    // In defensive mode SQLite ignores the request for a writable schema, so the update is
    // rejected even though its WHERE 0 matches no row.
    auto r = driver->execute_batch(
        "PRAGMA writable_schema = ON; "
        "UPDATE sqlite_schema SET sql = 'x' WHERE 0;");
    EXPECT_FALSE(r);
}

TEST(SqliteDriverOpen, HooksSeeTheConnectionAndExpandedStatements) {
    sqlite3* seen = nullptr;
    auto traced = std::make_shared<std::vector<std::string>>();
    StoreConfig config = memory_config();
    config.on_open = [&seen](sqlite3* db) { seen = db; };
    // The hook shares ownership of the list, so the list lives as long as the driver may call it.
    config.trace = [traced](std::string_view sql) { traced->emplace_back(sql); };
    auto driver = open_or_fail(std::move(config));
    ASSERT_TRUE(driver);
    EXPECT_EQ(seen, driver->connection());

    ASSERT_TRUE(driver->execute_batch("CREATE TABLE t (name TEXT)"));
    // Drops what was traced so far, so that only the insert is compared. The bound value it's must
    // show up as a quoted literal with its quote doubled.
    traced->clear();
    ASSERT_TRUE(driver->execute("INSERT INTO t (name) VALUES (?)", {Value::text("it's")}));
    EXPECT_EQ(*traced, std::vector<std::string>{"INSERT INTO t (name) VALUES ('it''s')"});
}

TEST(SqliteDriverOpen, ThrowingTraceHookIsContained) {
    StoreConfig config = memory_config();
    // SQLite calls its trace callback from C code, which an exception must not cross. The query
    // below still has to return its value.
    config.trace = [](std::string_view) { throw std::runtime_error("hook broke"); };
    auto driver = open_or_fail(std::move(config));
    ASSERT_TRUE(driver);
    EXPECT_EQ(single(*driver, "SELECT 7"), Value::integer(7));
}
