// List rows over a live query: paging windows around the rows asked for, and
// the row operations' snapshots and events.
#include <algorithm>

#include "../changes/changes_fixture.hpp"
#include "qev_persistence/live/query_row_source.hpp"

using namespace changes_test;

namespace {
// The fixture fills a table with 100 notes, opens a live query sorted by text and puts a row
// source on top of it. Asking the source for a position loads a window of records into the notes
// store, and the executed SQL shows how many keys each fetch needed. Row operations change the
// source's list of keys, publish it to a key cell and post an event for the node they were given.
class ListRows : public ChangesTest {
  public:
    void SetUp() override {
        ChangesTest::SetUp();
        // The text is padded to three digits so that sorting it as text matches the numeric order.
        // Position p therefore holds id p + 1 in all the tests here.
        auto r = container_->driver()->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
            "INSERT INTO notes (id, station, text) SELECT i, x'01', printf('%03d', i) FROM n;");
        ASSERT_TRUE(r);
        live_ = live_query<Note>(container_, Query{}.order_by(OrderTerm::asc("text")));
        source_ = std::make_unique<QueryRowSource<Note>>(
            live_, [this](uint64_t node, ListRowEvent e) { posted_.emplace_back(node, e); });
        source_->collect_rows();
        // Clears the log of the setup, so that later checks see only the fetches a test causes.
        script_->executed.clear();
    }
    // The keys each fetch asked for.
    std::vector<std::pair<uint64_t, uint64_t>> fetched() const {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (const auto& e : script_->executed) {
            if (e.sql.starts_with("SELECT id, station, text FROM notes WHERE id IN")) {
                // The second number is how many keys the fetch bound. The first is a constant 0.
                out.emplace_back(0, e.binds);
            }
        }
        return out;
    }

    std::shared_ptr<LiveQuery> live_;
    std::unique_ptr<QueryRowSource<Note>> source_;
    std::vector<std::pair<uint64_t, ListRowEvent>> posted_;
};
}  // namespace

TEST_F(ListRows, PagesInTheWindowAroundTheRowAskedFor) {
    // The window starts 16 rows before the one asked for and here reaches the end of the list: 99
    // - 34 + 1 = 66 rows, with ids 35 to 100.
    auto middle = source_->row(50);  // positions 34..99
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->key, 51u);
    EXPECT_EQ(notes_.len(), 66u);
    EXPECT_FALSE(notes_.contains(34));
    EXPECT_TRUE(notes_.contains(35));

    // Only the missing part is fetched, so the second query binds 34 keys and not 64.
    auto first = source_->row(0);  // positions 0..63, of which 0..33 are missing
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, 1u);
    EXPECT_EQ(notes_.len(), 100u);
    EXPECT_EQ(fetched(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 66}, {0, 34}}));

    script_->executed.clear();
    // Position 10 is already loaded and position 100 is past the end, so neither may run SQL.
    EXPECT_TRUE(source_->row(10));
    EXPECT_EQ(source_->row(100), std::nullopt);
    EXPECT_TRUE(script_->executed.empty());
}

TEST_F(ListRows, FromTheTopTheWindowIsTheFirst64Rows) {
    ASSERT_TRUE(source_->row(0));
    EXPECT_EQ(fetched(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 64}}));
    EXPECT_TRUE(notes_.contains(64));
    EXPECT_FALSE(notes_.contains(65));
}

TEST_F(ListRows, KeyedRowsFollowTheirKey) {
    auto row = source_->row_signal(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->key.get_untracked(), 1u);
    // The same row object is pointed at position 5, so its key becomes 6.
    source_->rebind_row(*row, 5);
    EXPECT_EQ(row->key.get_untracked(), 6u);
}

TEST_F(ListRows, RowOperationsPublishTheSnapshotAndPostEvents) {
    auto cell = make_key_cell();
    // Position 2 holds id 3. Once it is gone the list reads 1, 2, 4, 5 and so on, which puts 4 at
    // position 2.
    source_->remove_row(*cell, 7, 2);
    auto expected = source_->snapshot();
    EXPECT_EQ(expected.size(), 99u);
    EXPECT_EQ(expected[2], 4u);
    EXPECT_EQ(cell->borrow()->value(), expected);

    source_->move_row(*cell, 7, 0, 3);
    // Rotating the first four entries turns 1, 2, 4, 5 into 2, 4, 5, 1: the moved id lands on
    // position 3 and those between shift up by one.
    std::rotate(expected.begin(), expected.begin() + 1, expected.begin() + 4);
    EXPECT_EQ(source_->snapshot(), expected) << "the row id ends at the target";
    EXPECT_EQ(cell->borrow()->value(), expected);
    EXPECT_EQ(source_->row_count(), 99u);
    EXPECT_EQ(source_->key_at(3), expected[3]);
    EXPECT_EQ(source_->key_at(99), std::nullopt);
    source_->move_row(*cell, 7, 0, 99);  // beyond the end: nothing
    source_->row_action(7, 1, 9, 1);
    source_->row_action(7, 99, 9, 1);  // beyond the end: nothing

    // Five operations ran, but the two aimed at position 99 of a list of 99 rows post nothing.
    ASSERT_EQ(posted_.size(), 3u);
    EXPECT_EQ(posted_[0].second, (ListRowEvent{RowRemoved{2}}));
    EXPECT_EQ(posted_[0].second.kind(), 41u);
    EXPECT_EQ(posted_[1].second, (ListRowEvent{RowMoved{0, 3}}));
    EXPECT_EQ(posted_[1].second.kind(), 40u);
    EXPECT_EQ(posted_[2].second, (ListRowEvent{RowActionInvoked{1, 9, 1}}));
    EXPECT_EQ(posted_[2].second.kind(), 42u);
    EXPECT_EQ(posted_[0].first, 7u);
}
