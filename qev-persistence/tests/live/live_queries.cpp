// Live queries: the first run, re-runs only when dirty and read, version
// bumps only on a real change, pending edits, and query replacement.
#include "../changes/changes_fixture.hpp"
#include "qev_persistence/live/live_query.hpp"
#include "qev_reactive/reactive.hpp"

using namespace changes_test;

namespace {
// Drives live queries over notes through queued writes, flushes and effect turns, and watches when
// they run and what they report. A write to something the query reads marks it dirty, and a read
// or a flush then runs it again. If the ids or their order differ, the version rises and edits
// stay pending until they are taken or a reset drops them. Run counts come from the statement log
// in script_->executed, so tests that count clear it after creating the query.
class LiveQueries : public ChangesTest {
  public:
    std::shared_ptr<LiveQuery> notes_by_text() {
        return live_query<Note>(container_, Query{}.order_by(OrderTerm::asc("text")));
    }
    size_t selects() const {
        size_t n = 0;
        // Matches the start of the statement, so a SELECT nested inside another statement is not
        // counted.
        for (const auto& e : script_->executed) n += e.sql.starts_with("SELECT") ? 1 : 0;
        return n;
    }
};
}  // namespace

TEST_F(LiveQueries, FirstRunIsTheStartingPoint) {
    insert_note(1, "b");
    insert_note(2, "a");  // queued: the creation flushes them first
    auto live = notes_by_text();
    EXPECT_EQ(live->version(), 0u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(live->pending_edits()));
    // Text "a" belongs to id 2 and "b" to id 1, so ascending text puts 2 first.
    EXPECT_EQ(live->ids_untracked(), (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(live->take_edits(), std::nullopt);
}

TEST_F(LiveQueries, OnlyWritesThatMayChangeTheResultMakeItRunAgain) {
    insert_note(1, "a");
    auto live = notes_by_text();
    script_->executed.clear();

    // A write to a different store leaves the notes query alone.
    container_->store<Recent>().insert("create", ChangeKind::Insert, 5, Recent{5, {1}, 1});
    set_station(1, {0x09});  // a column the query does not read
    EXPECT_FALSE(live->is_dirty());
    EXPECT_EQ(live->ids_untracked(), std::vector<uint64_t>{1});
    EXPECT_EQ(selects(), 0u);

    // With one row, no new text can move it: the re-run gives the same ids, so the version stays
    // 0.
    set_field(1, "text", "z");  // read, but the order stays
    EXPECT_TRUE(live->is_dirty());
    EXPECT_EQ(live->ids_untracked(), std::vector<uint64_t>{1});
    // The read above caused this single run; being dirty alone issues no SELECT.
    EXPECT_EQ(selects(), 1u);
    EXPECT_EQ(live->version(), 0u);
    EXPECT_EQ(live->take_edits(), std::nullopt);
}

TEST_F(LiveQueries, EditsOfSeveralRefreshesAppendUntilTaken) {
    auto live = notes_by_text();
    int runs = 0;
    auto owner = qev_reactive::create_root_owner();
    qev_reactive::with_owner(owner, [&] {
        // Calling len() inside the effect subscribes it, so it runs once at first and once per
        // version bump, three times here.
        qev_reactive::create_effect([&runs, live] {
            ++runs;
            (void)live->len();
        });
    });
    insert_note(1, "b");
    qev_reactive::flush_effects();  // the turn end flushes and refreshes
    insert_note(2, "a");
    qev_reactive::flush_effects();
    EXPECT_EQ(live->version(), 2u);
    EXPECT_EQ(runs, 3);
    // Both entries are equal because each insert lands at position 0: "b" in an empty list, then
    // "a" in front of it.
    EXPECT_EQ(live->take_edits(), (std::vector<ListEdit>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(live->take_edits(), std::nullopt);
    EXPECT_EQ(live->ids(), (std::vector<uint64_t>{2, 1}));
    // The effect holds a reference to runs, so it must end before that local goes out of scope.
    qev_reactive::dispose_owner(owner);
}

TEST_F(LiveQueries, ReplacingTheQuery) {
    insert_note(1, "b");
    insert_note(2, "a");
    auto live = notes_by_text();
    script_->executed.clear();
    // An equal query is recognised as the same one: it is not run and keeps its version.
    live->set_query(Query{}.order_by(OrderTerm::asc("text")));
    EXPECT_EQ(selects(), 0u);
    EXPECT_EQ(live->version(), 0u);

    insert_note(3, "c");
    ASSERT_TRUE(container_->flush());  // edits pending, then dropped by the reset
    live->set_query(Query{}.order_by(OrderTerm::desc("text")));
    // The flush already raised the version once, so a value above 1 shows that the replacement
    // counts as a change of its own.
    EXPECT_GT(live->version(), 1u);
    EXPECT_EQ(live->take_edits(), std::nullopt);
    EXPECT_EQ(live->ids(), (std::vector<uint64_t>{3, 1, 2}));
}

TEST_F(LiveQueries, ReadingADirtyQueryFlushesFirst) {
    auto live = notes_by_text();
    insert_note(1, "a");
    // Without the flush inside ids(), the SELECT would miss the note that is still queued.
    EXPECT_EQ(live->ids(), std::vector<uint64_t>{1});
    EXPECT_FALSE(container_->has_queued_changes());
}

TEST_F(LiveQueries, ATextQueryRefreshesWhenAFlushWritesItsTable) {
    auto live = live_query<Note>(container_, Query{},
                                 QueryText{"SELECT id FROM notes ORDER BY id", {}, {"notes"}});
    // Written behind the store's back, then a flush that writes notes.
    ASSERT_TRUE(container_->driver()->execute(
        "INSERT INTO notes (id, station, text) VALUES (7, x'01', 'x')", {}));
    insert_note(1);
    EXPECT_TRUE(live->is_dirty());
    ASSERT_TRUE(container_->flush());
    // The flush itself refreshed the query, with no read in between. Id 7 bypassed the store and
    // appears only because the whole text ran again.
    EXPECT_FALSE(live->is_dirty());
    EXPECT_EQ(live->ids_untracked(), (std::vector<uint64_t>{1, 7}));
    EXPECT_EQ(written_table("INSERT OR REPLACE INTO t(a) VALUES (1)"), "t");
    EXPECT_EQ(written_table("SELECT 1"), std::nullopt);
}

TEST_F(LiveQueries, AResetDropsPendingEdits) {
    for (uint64_t id = 1; id <= 4; ++id)
        insert_note(id, std::string(1, static_cast<char>('a' + id)));
    auto live = notes_by_text();
    insert_note(9, "z");
    ASSERT_TRUE(container_->flush());
    ASSERT_TRUE(std::holds_alternative<std::vector<RowEdit>>(live->pending_edits()));
    // Reversing the order is more than one move: the reader must rebuild.
    for (uint64_t id = 1; id <= 4; ++id) {
        // The texts go from b, c, d, e to j, i, h, g for ids 1 to 4, while id 9 keeps "z" and
        // stays last.
        set_field(id, "text", std::string(1, static_cast<char>('k' - id)));
    }
    ASSERT_TRUE(container_->flush());
    EXPECT_TRUE(std::holds_alternative<LiveQuery::Reset>(live->pending_edits()));
    EXPECT_EQ(live->take_edits(), std::nullopt);
    EXPECT_EQ(live->ids(), (std::vector<uint64_t>{4, 3, 2, 1, 9}));
}

TEST_F(LiveQueries, AWatchedQueryFollowsWhatItsBuilderReads) {
    insert_note(1, "a");
    insert_note(2, "b");
    auto descending = qev_reactive::Signal<bool>::create(false);
    auto owner = qev_reactive::create_root_owner();
    std::shared_ptr<LiveQuery> live;
    qev_reactive::with_owner(owner, [&] {
        // The builder reads the signal with get(), which ties the query to it; the owner keeps
        // that link until it is disposed.
        live = watch_query<Note>(container_, [descending] {
            return Query{}.order_by(descending.get() ? OrderTerm::desc("text")
                                                     : OrderTerm::asc("text"));
        });
    });
    EXPECT_EQ(live->ids_untracked(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(live->version(), 0u);
    descending.set(true);
    // Setting the signal only schedules the work; the builder runs again and replaces the query
    // here.
    qev_reactive::flush_effects();
    EXPECT_EQ(live->ids_untracked(), (std::vector<uint64_t>{2, 1}));
    EXPECT_GT(live->version(), 0u);
    qev_reactive::dispose_owner(owner);
}
