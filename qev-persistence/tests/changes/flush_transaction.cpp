// How a flush runs: one transaction at the end of a turn, failures rolled
// back and kept for a retry, no nesting, and what happens when the
// container goes away.
#include "changes_fixture.hpp"
#include "qev_reactive/reactive.hpp"
#include "qev_test/log_capture.hpp"

using namespace changes_test;

using FlushTransaction = ChangesTest;

TEST_F(FlushTransaction, TwoInsertsReachTheFileInOneTransactionAtTurnEnd) {
    insert_note(1);
    insert_note(2);
    EXPECT_EQ(sqls(), std::vector<std::string>{});
    qev_reactive::flush_effects();
    ASSERT_EQ(transaction().size(), 2u);
    EXPECT_EQ(count_rows("notes"), 2);
    EXPECT_FALSE(container_->has_queued_changes());
}

TEST_F(FlushTransaction, NothingQueuedRunsNoStatementAndKeepsTheLastError) {
    container_->set_last_error("Driver: earlier");
    ASSERT_TRUE(container_->flush());
    qev_reactive::flush_effects();
    EXPECT_EQ(sqls(), std::vector<std::string>{});
    EXPECT_EQ(container_->last_error(), "Driver: earlier");
}

TEST_F(FlushTransaction, RowsMergedFromTheDatabaseAreNotWrittenBack) {
    {
        qev_model::ChangeOriginScope origin(qev_model::DATABASE_ORIGIN);
        insert_note(1);
    }
    EXPECT_FALSE(container_->has_queued_changes());
    qev_reactive::flush_effects();
    EXPECT_EQ(sqls(), std::vector<std::string>{});
}

TEST_F(FlushTransaction, FailedStatementRollsBackAndKeepsTheChangesForTheRetry) {
    stored_notes(1);
    script_->fail_when = [](std::string_view sql) { return sql.starts_with("UPDATE"); };
    insert_note(2);
    set_field(1, "text", "edited");
    remove_note(2);  // pending delete of 2, update of 1
    auto r = container_->flush();
    ASSERT_FALSE(r);
    EXPECT_EQ(sqls(), (std::vector<std::string>{"BEGIN", "UPDATE notes SET text = ? WHERE id = ?",
                                                "ROLLBACK"}));
    EXPECT_EQ(container_->last_error(),
              "Driver: scripted failure in `UPDATE notes SET text = ? WHERE id = ?`");

    // Written after the failure: record 2 again, and a later field of 1.
    insert_note(2, "back");
    set_station(1, {0x05});
    auto queued = container_->queued_changes();
    EXPECT_EQ(queued.touch_order,
              (std::vector<RecordPair>{{notes_.store_id(), 2}, {notes_.store_id(), 1}}));

    // The turn end within the retry interval leaves them queued.
    script_->executed.clear();
    qev_reactive::flush_effects();
    EXPECT_EQ(sqls(), std::vector<std::string>{});

    script_->fail_when = nullptr;
    ASSERT_TRUE(container_->flush());
    auto statements = transaction();
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_TRUE(statements[0].sql.starts_with("INSERT INTO notes"));
    EXPECT_EQ(statements[1], (Executed{"UPDATE notes SET text = ?, station = ? WHERE id = ?", 3}));
    EXPECT_EQ(container_->last_error(), std::nullopt);
    auto d = raw_driver();
    EXPECT_EQ(rows_of(*d, "SELECT id, text FROM notes ORDER BY id"),
              (std::vector<std::vector<Value>>{{Value::integer(1), Value::text("edited")},
                                               {Value::integer(2), Value::text("back")}}));
}

// A database that cannot grow (SQLite's page limit on the container's own
// connection, as a full disk): the first failure is logged at once with its
// cause and its retries are not; the writes stay queued and the write-failure
// signal says why until a flush stores them.
TEST_F(FlushTransaction, AFullDatabaseIsLoggedOnceAndItsWritesWaitUntilTheyAreStored) {
    stored_notes(1);
    qev_test::LogCapture log;
    const auto limit_pages = [&](std::string_view pages) {
        ASSERT_TRUE(
            container_->driver()->execute_batch("PRAGMA max_page_count = " + std::string(pages)));
    };
    limit_pages("1");  // the file keeps the pages it has, and takes no more
    insert_note(2, std::string(256 * 1024, 'n'));
    ASSERT_FALSE(container_->flush());
    const std::optional<std::string> reason = container_->write_failure_signal().get_untracked();
    EXPECT_EQ(reason, "database or disk is full");
    const std::optional<std::string> whole = container_->last_error();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->starts_with("Driver: database or disk is full in `INSERT INTO notes"))
        << *whole;
    ASSERT_FALSE(container_->flush());
    qev_reactive::flush_effects();
    EXPECT_EQ(log.messages("qev_persistence"),
              std::vector<std::string>{
                  "could not write the queued changes, which stay queued and are tried again: " +
                  *whole});
    EXPECT_TRUE(container_->has_queued_changes());
    EXPECT_EQ(container_->write_failure_signal().get_untracked(), reason);

    limit_pages("1073741823");
    ASSERT_TRUE(container_->flush());
    EXPECT_EQ(container_->write_failure_signal().get_untracked(), std::nullopt);
    EXPECT_EQ(count_rows("notes"), 2);
    EXPECT_EQ(log.messages("qev_persistence").back(), "the queued changes are written again");
}

TEST_F(FlushTransaction, FailedCommitRollsBackSoTheNextFlushCanBegin) {
    script_->fail_when = [](std::string_view sql) { return sql == "COMMIT"; };
    insert_note(1);
    ASSERT_FALSE(container_->flush());
    EXPECT_EQ(sqls().back(), "ROLLBACK");
    script_->fail_when = nullptr;
    script_->executed.clear();
    ASSERT_TRUE(container_->flush()) << container_->last_error().value_or("");
    EXPECT_EQ(count_rows("notes"), 1);
}

TEST_F(FlushTransaction, FlushAskedForDuringAFlushDoesNothing) {
    std::optional<std::expected<void, DbError>> nested;
    script_->on_execute = [&](std::string_view sql) {
        if (!sql.starts_with("INSERT") || nested) return;
        nested = container_->flush();
        insert_note(2);
    };
    insert_note(1);
    ASSERT_TRUE(container_->flush());
    ASSERT_TRUE(nested && *nested);
    EXPECT_EQ(transaction().size(), 1u);
    EXPECT_EQ(container_->queued_changes().touch_order,
              (std::vector<RecordPair>{{notes_.store_id(), 2}}));
    script_->on_execute = nullptr;
}

TEST_F(FlushTransaction, ReleasingTheContainerWritesWhatIsQueued) {
    insert_note(1);
    container_.reset();
    EXPECT_EQ(count_rows("notes"), 1);

    // Later writes to the store that outlives it, and later turns, do nothing.
    insert_note(2);
    qev_reactive::flush_effects();
    EXPECT_EQ(count_rows("notes"), 1);
}

TEST_F(FlushTransaction, AFailedFlushOnReleaseIsLogged) {
    qev_test::LogCapture log;
    script_->fail_when = [](std::string_view sql) { return sql == "BEGIN"; };
    insert_note(1);
    container_.reset();
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, qev::log::Level::Error);
    EXPECT_EQ(records[0].message,
              "could not write the queued changes on close: Driver: scripted failure in `BEGIN`");
}
