// Loading missing records by key in chunks, and trimming the store back to
// the record cap afterwards.
#include "changes_fixture.hpp"
#include "qev_reactive/reactive.hpp"

using namespace changes_test;

namespace {
// Rows 1..count in the notes table, written behind the container's back.
void seed_notes(StorageDriver& driver, uint64_t count) {
    // Run as a batch, which the driver does not log and which takes no parameters, so the count is
    // formatted into the text. The recursion emits row 1 before it tests the count, so the count
    // must be at least 1; with 3 it yields rows 1, 2 and 3.
    auto r = driver.execute_batch(
        fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                    "INSERT INTO notes (id, station, text) SELECT i, x'01', 'row ' || i FROM n;",
                    count));
    ASSERT_TRUE(r) << r.error().display();
}

std::vector<uint64_t> range(uint64_t first, uint64_t last) {
    std::vector<uint64_t> out;
    // Both ends are included; a first above last gives an empty list.
    for (uint64_t k = first; k <= last; ++k) out.push_back(k);
    return out;
}
}  // namespace

using FetchByKey = ChangesTest;

TEST_F(FetchByKey, MissingKeysLoadInChunksOf450) {
    seed_notes(*container_->driver(), 1000);
    auto keys = range(1, 1000);
    ASSERT_TRUE(container_->fetch_missing(notes_.store_id(), keys));
    const std::string head = "SELECT id, station, text FROM notes WHERE id IN (";
    // 1000 keys split into 450, 450 and 100, with one bind per key.
    EXPECT_EQ(script_->executed, (std::vector<Executed>{{head + in_list(450) + ")", 450},
                                                        {head + in_list(450) + ")", 450},
                                                        {head + in_list(100) + ")", 100}}));
    EXPECT_EQ(notes_.len(), 1000u);
    EXPECT_EQ(notes_.get(1000)->text, "row 1000");
    EXPECT_FALSE(container_->has_queued_changes());  // loading records no change

    script_->executed.clear();
    // All the keys are held by now, so the same request has nothing to ask the file for.
    ASSERT_TRUE(container_->fetch_missing(notes_.store_id(), keys));
    EXPECT_TRUE(script_->executed.empty());
}

TEST_F(FetchByKey, GetLoadsOneRowAndPendingDeletesStayGone) {
    seed_notes(*container_->driver(), 2);
    auto ref = container_->get<Note>(1);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->get_untracked()->text, "row 1");
    EXPECT_EQ(container_->get<Note>(5), std::nullopt);  // no such row, no error
    EXPECT_EQ(container_->last_error(), std::nullopt);

    // The delete is only queued and the row is still in the file. Loading it now would bring back
    // a record that was already removed, so get must answer without a query.
    remove_note(1);
    script_->executed.clear();
    EXPECT_EQ(container_->get<Note>(1), std::nullopt);
    EXPECT_TRUE(script_->executed.empty());
}

TEST_F(FetchByKey, FailingChunkKeepsEarlierChunks) {
    seed_notes(*container_->driver(), 1000);
    int queries = 0;
    script_->fail_when = [&queries](std::string_view sql) {
        // The counter moves only on SELECT statements, because the prefix test comes first; the
        // second one fails.
        return sql.starts_with("SELECT") && ++queries == 2;
    };
    auto r = container_->fetch_missing(notes_.store_id(), range(1, 1000));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::Driver);
    // The first chunk stays loaded, and the third is not tried: it would have brought the count to
    // 550.
    EXPECT_EQ(notes_.len(), 450u);

    // The hook increments before comparing, so starting from 1 makes the very next select the
    // failing one.
    queries = 1;  // the next select fails
    // A failed load looks the same as a missing row to the caller; only last_error tells them
    // apart.
    EXPECT_EQ(container_->get<Note>(999), std::nullopt);
    EXPECT_EQ(container_->last_error(), "Driver: scripted failure");
}

TEST_F(FetchByKey, KeysConditionOfSeveralKeyColumns) {
    TableEntry entry;
    entry.key_columns = {"a", "b"};
    entry.ops.key_predicate = [](uint64_t key) {
        return qev_model::KeyCondition{"a = ? AND b = ?",
                                       {Value::integer(static_cast<int64_t>(key)),
                                        Value::integer(static_cast<int64_t>(key) * 10)}};
    };
    const uint64_t keys[] = {1, 2};
    auto c = keys_condition(entry, keys);
    // Each key gets its own parentheses, joined by OR, and the values follow in the same order: 1,
    // 10 for key 1, then 2, 20 for key 2.
    EXPECT_EQ(c.sql, "(a = ? AND b = ?) OR (a = ? AND b = ?)");
    EXPECT_EQ(c.values, (std::vector<Value>{Value::integer(1), Value::integer(10),
                                            Value::integer(2), Value::integer(20)}));
}

using RecordCap = ChangesTest;

TEST_F(RecordCap, TrimsUnobservedRecordsBackToTheCapAfterAFetch) {
    // One fetched record brings these to 9216 and 9217. Only the second goes over the limit, so
    // the pair pins down the exact edge.
    for (uint64_t held : {9215u, 9216u}) {
        SCOPED_TRACE(held);
        // Each round needs an empty store and file, or the records and rows of the previous one
        // would distort the counts.
        reopen_on_fresh_file();
        seed_notes(*container_->driver(), 9300);
        // Held quietly, in key order; the fetched key comes last.
        std::vector<Note> records;
        for (uint64_t k = 1; k <= held; ++k) records.push_back(Note{k, {0x01}, "held"});
        notes_.load(std::move(records));

        // Record 1 is shown by a reader, record 2 has a pending write.
        auto shown = qev_model::FieldRef<Note, std::string>::member<&Note::text>(
            qev_model::RecordRef<Note>::make(notes_, 1), "text");
        auto owner = qev_reactive::create_root_owner();
        qev_reactive::with_owner(
            owner, [&] { qev_reactive::create_effect([shown] { (void)shown.get(); }); });
        set_field(2, "text", "edited");

        size_t entries = 0;
        const uint64_t listener = qev_model::take_change_listener_id();
        // Added after the edit of record 2, so it counts only what the fetch and the trim report.
        qev_model::add_change_listener(listener,
                                       [&entries](const qev_model::ChangeEntry&) { ++entries; });
        script_->executed.clear();
        const uint64_t fetched[] = {9300};
        ASSERT_TRUE(container_->fetch_missing(notes_.store_id(), fetched));
        // The listener refers to a local of this loop round and must not outlive it.
        qev_model::remove_change_listener(listener);

        EXPECT_EQ(script_->executed.size(), 1u);  // the fetch alone
        EXPECT_EQ(entries, 0u);
        if (held == 9215) {
            EXPECT_EQ(notes_.len(), 9216u);
        } else {
            // 9217 records go down to 8192, so 1025 leave. Records 1 and 2 are protected, so the
            // oldest others go: 3 to 1027, which makes 1028 the first one kept after them.
            EXPECT_EQ(notes_.len(), 8192u);
            for (uint64_t kept : {1u, 2u, 9300u, 1028u}) EXPECT_TRUE(notes_.contains(kept)) << kept;
            for (uint64_t gone : {3u, 1027u}) EXPECT_FALSE(notes_.contains(gone)) << gone;
        }
        // Disposed only after the checks, since the subscription is what protects record 1.
        qev_reactive::dispose_owner(owner);
    }
}

// The rows of a window are fetched before their readers subscribe: a held
// record the fetch was asked for stays, whatever its place in the store.
TEST_F(RecordCap, AFetchKeepsTheHeldRecordsItWasAskedFor) {
    seed_notes(*container_->driver(), 9300);
    std::vector<Note> records;
    for (uint64_t k = 1; k <= 9216; ++k) records.push_back(Note{k, {0x01}, "held"});
    notes_.load(std::move(records));
    const uint64_t asked[] = {3, 9300};
    // Key 3 is held and 9300 is missing, so only the latter needs loading. Of 9217 records 1025
    // leave, skipping 3: these are 1, 2 and 4 to 1026.
    ASSERT_TRUE(container_->fetch_missing(notes_.store_id(), asked));
    EXPECT_EQ(notes_.len(), 8192u);
    for (uint64_t kept : {3u, 9300u, 1027u}) EXPECT_TRUE(notes_.contains(kept)) << kept;
    for (uint64_t gone : {1u, 4u, 1026u}) EXPECT_FALSE(notes_.contains(gone)) << gone;
}

TEST_F(RecordCap, StoresQueuedWholeAreNotTrimmed) {
    container_->set_record_cap(64);  // trims above 128
    std::vector<Note> records;
    for (uint64_t k = 1; k <= 200; ++k) records.push_back(Note{k, {0x01}, "held"});
    notes_.load(std::move(records));
    // A key of the store alone queues the whole store, so no single record in it can be told to be
    // free of pending changes.
    qev_model::notify_change_listeners(
        qev_model::ChangeEntry{{notes_.store_id()}, "external", std::nullopt, ChangeKind::Update});
    container_->trim_store(notes_.store_id(), {});
    EXPECT_EQ(notes_.len(), 200u);

    ASSERT_TRUE(container_->flush());
    // The flush has emptied the queue, so the same call now trims 200 records down to the cap.
    container_->trim_store(notes_.store_id(), {});
    EXPECT_EQ(notes_.len(), 64u);
}
