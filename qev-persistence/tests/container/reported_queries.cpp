// Lookups that no caller can receive an error from: records by key, key
// queries and number queries, reporting through the last-error signal.
#include <gtest/gtest.h>

#include "container_fixture.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_model/key_values.hpp"

using namespace container_test;

using ReportedQueries = TempDb;

// Checks get, query_keys_reported and query_number_reported, which answer with an empty value
// where others would return an error. A missing record or a value of the wrong type is simply no
// result and leaves the last error alone, while a failing statement also stores its message there.
// The second test depends on its order: the successful calls come first, while last_error is still
// empty.
TEST_F(ReportedQueries, GetAnswersRecordsInMemory) {
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container);
    auto& c = **container;
    auto notes = c.store<qev_model::Note>();
    notes.load({qev_model::Note{42, {1, 2}, "hello"}});
    auto ref = c.get<qev_model::Note>(42);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->store, notes);
    EXPECT_EQ(ref->key, 42u);
    EXPECT_EQ(ref->slot, qev_model::watch_slot(notes.record_watch_key(42)));
    EXPECT_EQ(c.get<qev_model::Note>(43), std::nullopt);
    EXPECT_EQ(c.last_error(), std::nullopt);
}

TEST_F(ReportedQueries, FailuresGoToTheLastErrorSignal) {
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container);
    auto& c = **container;
    {
        // The block ends the exclusive borrow of the driver before the queries below need it.
        auto d = c.driver();
        ASSERT_TRUE(
            d->execute_batch("INSERT INTO notes VALUES (3, x'01', 'a'), (1, x'02', 'b');"
                             "INSERT INTO favorites VALUES (9, x'01', 17);"));
    }
    // Descending text puts 'b' (id 1) before 'a' (id 3). The keys keep the order of the rows, not
    // the order of insertion.
    EXPECT_EQ(c.query_keys_reported("SELECT id FROM notes ORDER BY text DESC", {}),
              (std::vector<uint64_t>{1, 3}));
    // Both rows yield 2.5, which is not an integer key, so they are skipped without an error.
    EXPECT_EQ(c.query_keys_reported("SELECT 2.5 FROM notes", {}), std::vector<uint64_t>{});
    // The column holds the integer 17, which is returned as a floating-point number.
    EXPECT_EQ(
        c.query_number_reported("SELECT added FROM favorites WHERE id = ?", {Value::integer(9)}),
        17.0);
    EXPECT_EQ(c.query_number_reported("SELECT 'x'", {}), std::nullopt);
    EXPECT_EQ(c.last_error(), std::nullopt);

    EXPECT_TRUE(c.query_keys_reported("SELECT id FROM nowhere", {}).empty());
    // The message joins the error kind, the driver's text and the failing SQL.
    EXPECT_EQ(c.last_error(), "Driver: no such table: nowhere in `SELECT id FROM nowhere`");
    EXPECT_EQ(c.query_number_reported("SELECT ?", {}), std::nullopt);
    // The newer failure replaces the earlier message; they do not pile up.
    EXPECT_EQ(c.last_error(),
              "Driver: Wrong number of parameters passed to query. Got 0, needed 1 in `SELECT ?`");
    EXPECT_EQ(c.last_error_signal().get_untracked(), c.last_error());
}
