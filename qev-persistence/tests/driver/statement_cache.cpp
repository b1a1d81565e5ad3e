// The prepared-statement cache: bounded, least recently used goes first, and
// safe when a row callback runs the statement it is inside.
#include <gtest/gtest.h>

#include <set>

#include "driver_fixture.hpp"

using namespace driver_test;

namespace {
// The SQL texts of every statement the connection holds prepared.
std::set<std::string> prepared(sqlite3* db) {
    std::set<std::string> texts;
    // This walks the connection's own list, not the cache's bookkeeping, so it gives a second view
    // to hold against the cached count. A null second argument starts at the first statement.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr;
         s = sqlite3_next_stmt(db, s)) {
        // Being a set, the result holds equal texts once.
        texts.insert(sqlite3_sql(s));
    }
    return texts;
}

// Each number gives a different SQL text and so a cache entry of its own.
std::string select_n(int n) {
    return "SELECT " + std::to_string(n);
}
}  // namespace

TEST(SqliteDriverCache, KeepsSixteenAndEvictsTheLeastRecentlyUsed) {
    auto driver = open_or_fail(memory_config());
    // Fills the cache exactly, with 1 the oldest entry and 16 the newest.
    for (int n = 1; n <= 16; ++n) single(*driver, select_n(n));
    EXPECT_EQ(driver->cached_statement_count(), 16u);
    single(*driver, select_n(1));   // 1 becomes the most recent; 2 is now the oldest
    single(*driver, select_n(17));  // evicts 2
    EXPECT_EQ(driver->cached_statement_count(), 16u);
    auto texts = prepared(driver->connection());
    EXPECT_EQ(texts.size(), 16u);
    EXPECT_TRUE(texts.contains(select_n(1)));
    EXPECT_FALSE(texts.contains(select_n(2)));
    EXPECT_TRUE(texts.contains(select_n(17)));
}

TEST(SqliteDriverCache, FailedStatementsAreReusableAndRebindFresh) {
    auto driver = open_or_fail(memory_config());
    ASSERT_TRUE(driver->execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    const std::string insert = "INSERT INTO t (id) VALUES (?)";
    ASSERT_TRUE(driver->execute(insert, {Value::integer(1)}));
    ASSERT_FALSE(driver->execute(insert, {Value::integer(1)}));  // duplicate key
    // The same SQL text runs again after its duplicate key failure, so the failed run must have
    // been reset and its old binding replaced by 2.
    ASSERT_TRUE(driver->execute(insert, {Value::integer(2)}));
    // One parameter is needed and none is given. A value left from an earlier run must not fill
    // the gap.
    ASSERT_FALSE(driver->execute("SELECT ?", {}));
    EXPECT_EQ(single(*driver, "SELECT count(*) FROM t"), Value::integer(2));
}

TEST(SqliteDriverCache, NestedUseOfTheSameStatementDoesNotDisturbTheOuterOne) {
    auto driver = open_or_fail(memory_config());
    ASSERT_TRUE(driver->execute_batch(
        "CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3);"));
    const std::string sql = "SELECT id FROM t WHERE id >= ? ORDER BY id";
    std::vector<Value> outer;
    // The outer run binds 1 and the inner one binds 3 to the same SQL text while the outer is
    // still stepping. If both shared one prepared statement, the inner run would rebind and reset
    // it, and the outer would not deliver 1, 2, 3 in turn.
    ASSERT_TRUE(driver->query(sql, {Value::integer(1)}, [&](const Row& row) {
        outer.push_back(*row.get(0));
        auto inner = rows_of(*driver, sql, {Value::integer(3)});
        EXPECT_EQ(inner.size(), 1u);
    }));
    EXPECT_EQ(outer, (std::vector<Value>{Value::integer(1), Value::integer(2), Value::integer(3)}));
    // With distinct texts on one side and cached entries on the other, equal counts mean the
    // nested run did not leave the same text in the cache twice.
    EXPECT_EQ(prepared(driver->connection()).size(), driver->cached_statement_count());
}

TEST(SqliteDriverCache, ThrowingRowCallbackReturnsTheStatement) {
    auto driver = open_or_fail(memory_config());
    const std::string sql = "SELECT 1 UNION ALL SELECT 2";
    // The exception passes through query to the caller after the first row, with the second still
    // pending.
    EXPECT_THROW(driver->query(sql, {}, [](const Row&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(rows_of(*driver, sql).size(), 2u);  // reset, not stuck mid-iteration
}
