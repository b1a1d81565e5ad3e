// Running statements: row counts, rows and their value types, bound
// parameters, the exact misuse messages, batches and transactions.
#include <gtest/gtest.h>

#include "driver_fixture.hpp"

using namespace driver_test;

namespace {
// The tests run SQL through the driver's execute, query, query_uncached and execute_batch calls
// and check the counts, rows or exact error messages that come back. Most start from this table,
// whose three rows get the ids 1, 2 and 3, have n set to 1 and hold null elsewhere. Each test
// opens its own in-memory database, so changes do not carry over from one test to the next.
std::unique_ptr<SqliteDriver> with_three_rows() {
    auto driver = open_or_fail(memory_config());
    // EXPECT is needed here, since a failing ASSERT returns without a value and does not compile
    // in a function that returns one.
    EXPECT_TRUE(driver->execute_batch(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, name TEXT, data BLOB, r REAL);"
        "INSERT INTO t (n) VALUES (1), (1), (1);"));
    return driver;
}
}  // namespace

TEST(SqliteDriverStatements, ExecuteCountsChangedRows) {
    auto driver = with_three_rows();
    EXPECT_EQ(driver->execute("UPDATE t SET n = n + 1", {}), 3u);
    // No matching row is a success with count 0, not an error.
    EXPECT_EQ(driver->execute("UPDATE t SET n = 0 WHERE id = ?", {Value::integer(99)}), 0u);
    EXPECT_EQ(driver->execute("DELETE FROM t WHERE id = ?", {Value::integer(2)}), 1u);
}

TEST(SqliteDriverStatements, ValuesRoundTripThroughBindAndRead) {
    auto driver = with_three_rows();
    // The values are picked to expose lossy conversions. The integer is one past 2^53 in
    // magnitude, which a double cannot hold exactly; the text has a zero byte inside; and 0.25 is
    // exact in binary, so it can be compared for equality.
    const Bytes bytes{0, 1, 255};
    ASSERT_TRUE(driver->execute(
        "INSERT INTO t (id, n, name, data, r) VALUES (?, ?, ?, ?, ?)",
        {Value::integer(10), Value::integer(-9007199254740993), Value::text(std::string("a\0b", 3)),
         Value::blob(bytes), Value::real(0.25)}));
    // Empty text and an empty blob must come back as such and not as null. The column r is not
    // listed and does become null.
    ASSERT_TRUE(driver->execute("INSERT INTO t (id, n, name, data) VALUES (11, NULL, '', ?)",
                                {Value::blob(Bytes{})}));
    // Starting at id 10 leaves out the three rows of the fixture.
    auto rows = rows_of(*driver, "SELECT n, name, data, r FROM t WHERE id >= ? ORDER BY id",
                        {Value::integer(10)});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<Value>{Value::integer(-9007199254740993),
                                           Value::text(std::string("a\0b", 3)), Value::blob(bytes),
                                           Value::real(0.25)}));
    EXPECT_EQ(rows[1], (std::vector<Value>{Value::null(), Value::text(""), Value::blob(Bytes{}),
                                           Value::null()}));
}

TEST(SqliteDriverStatements, MisuseAndFailuresNameTheStatement) {
    auto driver = with_three_rows();
    struct Case {
        const char* name;
        std::expected<void, DbError> result;
        std::string message;
    };
    // execute returns a row count and query does not, so the count is dropped to let both fit the
    // same field.
    auto as_void = [](auto r) -> std::expected<void, DbError> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    auto ignore = [](const Row&) {};
    // All the statements run while this array is built, in order and on one driver; the loop below
    // only compares results. The abs case takes the smallest 64-bit integer, written as a
    // subtraction because its digits alone exceed the integer range and would be read as a real.
    const Case cases[] = {
        {"execute of a select", as_void(driver->execute("SELECT 1", {})),
         "Execute returned results - did you mean to call query? in `SELECT 1`"},
        {"too many parameters",
         driver->query("SELECT ?", {Value::integer(1), Value::integer(2)}, ignore),
         "Wrong number of parameters passed to query. Got 2, needed 1 in `SELECT ?`"},
        {"too few parameters", as_void(driver->execute("UPDATE t SET n = ?", {})),
         "Wrong number of parameters passed to query. Got 0, needed 1 in `UPDATE t SET n = ?`"},
        {"two statements", as_void(driver->execute("UPDATE t SET n = 1; UPDATE t SET n = 2", {})),
         "Multiple statements provided in `UPDATE t SET n = 1; UPDATE t SET n = 2`"},
        {"prepare failure", as_void(driver->execute("UPDATE nowhere SET n = 1", {})),
         "no such table: nowhere in `UPDATE nowhere SET n = 1`"},
        {"step failure of execute", as_void(driver->execute("INSERT INTO t (id) VALUES (1)", {})),
         "UNIQUE constraint failed: t.id in `INSERT INTO t (id) VALUES (1)`"},
        {"step failure of query", driver->query("SELECT abs(-9223372036854775807 - 1)", {}, ignore),
         "integer overflow"},
        {"batch failure", driver->execute_batch("SELEKT 1"),
         "near \"SELEKT\": syntax error in batch"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.error().kind, DbErrorKind::Driver) << c.name;
        // The suffix depends on where the failure arises. Errors of execute, and a wrong parameter
        // count in query, quote the SQL; an error while query steps through rows carries only
        // SQLite's text; a batch ends in "in batch".
        EXPECT_EQ(c.result.error().message, c.message) << c.name;
    }
    // A trailing semicolon and comment are one statement.
    EXPECT_EQ(driver->execute("UPDATE t SET n = 5; -- done", {}), 3u);
}

TEST(SqliteDriverStatements, QueryRowsInOrderAndNoneForNoRows) {
    auto driver = with_three_rows();
    int calls = 0;
    // An empty result is a success in which the callback is not called.
    ASSERT_TRUE(driver->query("SELECT id FROM t WHERE id > 99", {}, [&](const Row&) { ++calls; }));
    EXPECT_EQ(calls, 0);
    // Descending order differs from insertion order, so the rows must arrive as the query sorts
    // them.
    auto rows = rows_of(*driver, "SELECT id FROM t ORDER BY id DESC");
    EXPECT_EQ(rows, (std::vector<std::vector<Value>>{
                        {Value::integer(3)}, {Value::integer(2)}, {Value::integer(1)}}));
}

TEST(SqliteDriverStatements, RowAccessStopsAtTheEnd) {
    auto driver = open_or_fail(memory_config());
    ASSERT_TRUE(driver->query("SELECT 1, 'x'", {}, [](const Row& row) {
        EXPECT_EQ(row.len(), 2u);
        EXPECT_FALSE(row.is_empty());
        EXPECT_EQ(row.get(1), Value::text("x"));
        // Index 2 equals the length and gives no value at all, which is different from a value
        // that is null.
        EXPECT_EQ(row.get(2), std::nullopt);
    }));
}

TEST(SqliteDriverStatements, UncachedQueryGivesColumnNames) {
    auto driver = with_three_rows();
    std::vector<std::string> names;
    int rows = 0;
    ASSERT_TRUE(
        driver->query_uncached("SELECT id AS key, n FROM t WHERE id <= ?", {Value::integer(2)},
                               [&](const std::vector<std::string>& columns, const Row& row) {
                                   // The names arrive together with a row, so a query without rows
                                   // would leave this list empty. The alias key replaces the
                                   // column name id.
                                   names = columns;
                                   EXPECT_EQ(row.len(), 2u);
                                   ++rows;
                               }));
    EXPECT_EQ(names, (std::vector<std::string>{"key", "n"}));
    EXPECT_EQ(rows, 2);
    // Zero also covers the setup, whose batch leaves nothing in the cache either.
    EXPECT_EQ(driver->cached_statement_count(), 0u);
}

TEST(SqliteDriverStatements, BatchRunsInOrderAndKeepsEarlierEffects) {
    auto driver = open_or_fail(memory_config());
    ASSERT_TRUE(driver->execute_batch("CREATE TABLE a (x); INSERT INTO a VALUES (1);"));
    EXPECT_EQ(single(*driver, "SELECT count(*) FROM a"), Value::integer(1));
    // The batch is not wrapped in a transaction: the first insert stays when the second fails, and
    // the count goes from 1 to 2.
    auto r = driver->execute_batch("INSERT INTO a VALUES (2); INSERT INTO nowhere VALUES (3);");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "no such table: nowhere in batch");
    EXPECT_EQ(single(*driver, "SELECT count(*) FROM a"), Value::integer(2));
}

TEST(SqliteDriverStatements, TransactionsCommitAndRollBack) {
    auto driver = with_three_rows();
    // The rollback must bring back all three rows. The second round deletes one and commits, which
    // leaves two.
    ASSERT_TRUE(driver->begin());
    ASSERT_TRUE(driver->execute("DELETE FROM t", {}));
    ASSERT_TRUE(driver->rollback());
    EXPECT_EQ(single(*driver, "SELECT count(*) FROM t"), Value::integer(3));
    ASSERT_TRUE(driver->begin());
    ASSERT_TRUE(driver->execute("DELETE FROM t WHERE id = 1", {}));
    ASSERT_TRUE(driver->commit());
    EXPECT_EQ(single(*driver, "SELECT count(*) FROM t"), Value::integer(2));
    // The transaction has already ended, so this commit fails. Its message quotes COMMIT as it
    // would any other statement.
    auto stray = driver->commit();
    ASSERT_FALSE(stray);
    EXPECT_EQ(stray.error().message, "cannot commit - no transaction is active in `COMMIT`");
}

TEST(SqliteDriverStatements, ForeignKeysAreEnforced) {
    auto driver = open_or_fail(memory_config());
    ASSERT_TRUE(
        driver->execute_batch("CREATE TABLE p (id INTEGER PRIMARY KEY);"
                              "CREATE TABLE c (p INTEGER REFERENCES p(id));"));
    // Table p is empty, so 5 has no parent, and the constraint is not deferred, so the insert
    // itself fails.
    auto r = driver->execute("INSERT INTO c VALUES (?)", {Value::integer(5)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "FOREIGN KEY constraint failed in `INSERT INTO c VALUES (?)`");
}
