// What a flush writes for each sequence of record writes: one statement per
// record in its final state, equal updates and deletes gathered by key, and
// chunks that stay within the bind limit.
#include <limits>
#include <span>

#include "changes_fixture.hpp"

using namespace changes_test;

using FlushStatements = ChangesTest;

// Pins down the SQL that a flush produces, by comparing the driver's log with the expected text
// and bind counts. Tests queue writes through the store, flush the container, and read what ran
// between BEGIN and COMMIT. Several writes to one record collapse into its final state, and
// records with equal work share a statement until the bind limit splits it. Where the text alone
// proves too little, the rows in the file are checked as well.
TEST_F(FlushStatements, RecentsUpsertText) {
    auto recents = container_->store<Recent>();
    recents.insert("create", ChangeKind::Insert, 7, Recent{7, {0xaa}, 1700000000});
    ASSERT_TRUE(container_->flush());
    EXPECT_EQ(transaction(),
              (std::vector<Executed>{{"INSERT INTO recents (id, station, played) VALUES (?, ?, ?) "
                                      "ON CONFLICT(id) DO UPDATE SET station = excluded.station, "
                                      "played = excluded.played",
                                      3}}));
    EXPECT_EQ(count_rows("recents"), 1);
}

TEST_F(FlushStatements, FinalStateOfEachRecordIsWrittenOnce) {
    const std::string upsert =
        "INSERT INTO notes (id, station, text) VALUES (?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
        "station = excluded.station, text = excluded.text";
    struct Case {
        const char* name;
        // Whether record 1 is already in the file before the writes run.
        bool stored_first;
        std::function<void(FlushStatements&)> writes;
        std::vector<Executed> expected;
    };
    // A record inserted and removed before the flush still gets a DELETE, even though its row was
    // never written. A two-field update has three binds: two values and the key.
    const std::vector<Case> cases{
        {"insert then remove",
         false,
         [](auto& t) {
             t.insert_note(1);
             t.remove_note(1);
         },
         {{"DELETE FROM notes WHERE id = ?", 1}}},
        {"remove then insert",
         true,
         [](auto& t) {
             t.remove_note(1);
             t.insert_note(1, "again");
         },
         {{upsert, 3}}},
        {"insert then field writes",
         false,
         [](auto& t) {
             t.insert_note(1);
             t.set_field(1, "text", "x");
             t.set_station(1, {0x09});
         },
         {{upsert, 3}}},
        {"two fields in first-written order; a repeat adds nothing",
         true,
         [](auto& t) {
             t.set_field(1, "text", "x");
             t.set_station(1, {0x09});
             t.set_field(1, "text", "y");
         },
         {{"UPDATE notes SET text = ?, station = ? WHERE id = ?", 3}}},
        {"a field without a column", true, [](auto& t) { t.set_field(1, "draft", "x"); }, {}},
        {"a record that left the store quietly",
         false,
         [](auto& t) {
             t.insert_note(1);
             const uint64_t key = 1;
             // This removal reports no change, so the insert is still queued at the flush, but the
             // record has no values left to write and is skipped.
             t.notes_.remove_many(std::span(&key, 1));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopen_on_fresh_file();
        // Comes after the reopen, and clears the log, so that only the writes of the case are
        // compared.
        if (c.stored_first) stored_notes(1);
        c.writes(*this);
        ASSERT_TRUE(container_->flush());
        if (c.expected.empty()) {
            // Nothing to write means not even a BEGIN, so the whole log is checked; transaction()
            // would report a failure on an empty one.
            EXPECT_EQ(sqls(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(transaction(), c.expected);
        }
        // Changes that led to no statement must leave the queue too, or they would come back at
        // each flush.
        EXPECT_FALSE(container_->has_queued_changes());
    }
}

TEST_F(FlushStatements, ValuesAreThoseHeldAtFlushTime) {
    stored_notes(1);
    set_field(1, "text", "first");
    set_field(1, "text", "last");
    ASSERT_TRUE(container_->flush());
    auto d = raw_driver();
    // The queue remembers which field changed, not its value; the value is read from the store
    // when the flush runs, so "first" never reaches the file.
    EXPECT_EQ(rows_of(*d, "SELECT text FROM notes WHERE id = 1"),
              (std::vector<std::vector<Value>>{{Value::text("last")}}));
}

TEST_F(FlushStatements, DeletesAreChunkedAt900Keys) {
    for (uint64_t id = 1; id <= 2000; ++id) {
        // Each pair of writes ends as a delete, so 2000 keys remain to be split into 900, 900 and
        // 200.
        insert_note(id);
        remove_note(id);
    }
    ASSERT_TRUE(container_->flush());
    EXPECT_EQ(transaction(), (std::vector<Executed>{
                                 {"DELETE FROM notes WHERE id IN (" + in_list(900) + ")", 900},
                                 {"DELETE FROM notes WHERE id IN (" + in_list(900) + ")", 900},
                                 {"DELETE FROM notes WHERE id IN (" + in_list(200) + ")", 200}}));
}

TEST_F(FlushStatements, EqualUpdatesShareOneStatement) {
    stored_notes(10);
    for (uint64_t id = 1; id <= 10; ++id) set_field(id, "text", "same");
    ASSERT_TRUE(container_->flush());
    // Eleven binds: the shared text once, then ten keys.
    EXPECT_EQ(transaction(),
              (std::vector<Executed>{
                  {"UPDATE notes SET text = ? WHERE id IN (" + in_list(10) + ")", 11}}));
    EXPECT_EQ(count_rows("notes WHERE text = 'same'"), 10);

    script_->executed.clear();
    // Different texts cannot share a SET clause, so each record gets its own statement with two
    // binds.
    for (uint64_t id = 1; id <= 10; ++id) set_field(id, "text", "own " + std::to_string(id));
    ASSERT_TRUE(container_->flush());
    auto statements = transaction();
    ASSERT_EQ(statements.size(), 10u);
    for (const auto& s : statements) {
        EXPECT_EQ(s, (Executed{"UPDATE notes SET text = ? WHERE id = ?", 2}));
    }
}

TEST_F(FlushStatements, UpsertsAndUpdatesPrecedeDeletesInFirstTouchOrder) {
    stored_notes(3);
    // Record 1 is touched first, yet its delete runs last: deletes form a separate group behind
    // the other writes.
    remove_note(1);
    set_field(2, "text", "x");
    insert_note(9);
    set_field(3, "text", "x");
    ASSERT_TRUE(container_->flush());
    auto statements = transaction();
    ASSERT_EQ(statements.size(), 3u);
    // Record 3 joins the group that record 2 opened, ahead of record 9.
    EXPECT_EQ(statements[0], (Executed{"UPDATE notes SET text = ? WHERE id IN (?, ?)", 3}));
    EXPECT_TRUE(statements[1].sql.starts_with("INSERT INTO notes"));
    EXPECT_EQ(statements[2], (Executed{"DELETE FROM notes WHERE id = ?", 1}));
}

TEST_F(FlushStatements, SetValuesCountTowardsTheBindLimit) {
    stored_notes(1000);
    for (uint64_t id = 1; id <= 1000; ++id) {
        set_field(id, "text", "same");
        set_station(id, {0x07});
    }
    ASSERT_TRUE(container_->flush());
    const std::string head = "UPDATE notes SET text = ?, station = ? WHERE id IN (";
    // The two set values take two of the 900 binds, leaving room for 898 keys; the other 102 keys
    // plus two values make 104.
    EXPECT_EQ(transaction(), (std::vector<Executed>{{head + in_list(898) + ")", 900},
                                                    {head + in_list(102) + ")", 104}}));
}

TEST(SetValueEquality, KindAndContentDecide) {
    using V = std::vector<Value>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        V a, b;
        bool same;
    };
    // Values of different kinds are never the same, even integer 1 and real 1.0. Reals compare as
    // numbers do, so 0.0 equals -0.0 and NaN does not equal itself. Lists of different length
    // differ even when one begins with the other.
    const std::vector<Case> cases{
        {{Value::null()}, {Value::null()}, true},
        {{Value::integer(1)}, {Value::real(1.0)}, false},
        {{Value::real(0.0)}, {Value::real(-0.0)}, true},
        {{Value::real(nan)}, {Value::real(nan)}, false},
        {{Value::text("a")}, {Value::text("a")}, true},
        {{Value::blob(qev_model::Bytes{1})}, {Value::text("\x01")}, false},
        {{Value::integer(1)}, {Value::integer(1), Value::integer(1)}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(same_set_values(cases[i].a, cases[i].b), cases[i].same);
    }
}
