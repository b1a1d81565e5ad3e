// Which reported writes mark which live queries dirty, and that the
// container forgets live queries that are gone.
#include "changes_fixture.hpp"
#include "qev_persistence/container/collections.hpp"

using namespace changes_test;
using qev_model::ChangeEntry;

namespace {

// Checks how a reported write finds the queries it concerns, and how queued changes are merged and
// tidied. The first test feeds single change entries to change_affects with a small table map and
// two kinds of query reads. The next one registers fake queries on a real container and follows
// them through writes and flushes. The remaining tests call the collection helpers directly, with
// inputs small enough to check by hand.
constexpr uint64_t notes_id = 10;
constexpr uint64_t taggings_id = 20;
constexpr uint64_t links_id = 30;

// The field "text" is stored in column "body", so a lookup that mixes up field and column names
// fails the cases below. The link store has no entry here, and neither has store 77.
TableMap tables() {
    TableEntry notes;
    notes.table = "notes";
    notes.key_columns = {"id"};
    notes.column_names = {"id", "station", "body"};
    notes.field_names = {"id", "station", "text"};
    TableEntry taggings;
    taggings.table = "taggings";
    taggings.key_columns = {"id"};
    taggings.column_names = {"id", "station", "tag"};
    taggings.field_names = {"id", "station", "tag"};
    return {{notes_id, notes}, {taggings_id, taggings}};
}

ChangeEntry field(uint64_t store, std::string_view name) {
    // The third key part is the same for every name, so only the name can tell one field from
    // another.
    return ChangeEntry{{store, 1, 99}, name, std::nullopt, ChangeKind::Update};
}
ChangeEntry record(uint64_t store, ChangeKind kind) {
    // A two-part key addresses the whole record. The name "create" matches no field, yet an update
    // of this shape still counts as touching every column, unlike a three-part key with an unknown
    // name.
    return ChangeEntry{{store, 1}, "create", std::nullopt, kind};
}

QueryReads typed_over_notes() {
    QueryReads::Typed typed;
    typed.store_id = notes_id;
    // Column names, not field names: a write to field "text" has to be translated to "body" before
    // it matches.
    typed.read_columns = {"body"};
    typed.hops = {RelationHop{links_id, taggings_id, {"tag"}, {"tag"}}};
    return QueryReads{typed};
}

}  // namespace

TEST(ChangeAffects, ByFormStoreColumnAndHop) {
    // The text form knows only table names, so a write to any column of notes affects it, even
    // "station".
    const QueryReads text{QueryReads::Text{{"notes"}}};
    const QueryReads typed = typed_over_notes();
    struct Case {
        const char* name;
        // Held by reference, so the two query reads above must outlive the case list.
        const QueryReads& reads;
        ChangeEntry entry;
        bool affected;
    };
    // Two store-level entries look alike but differ: a key of the store alone means anything in it
    // may have changed, while one ending in ALL_RECORDS only echoes a record's own entry and is
    // ignored.
    const std::vector<Case> cases{
        {"text form, its table", text, field(notes_id, "station"), true},
        {"text form, another table", text, record(taggings_id, ChangeKind::Insert), false},
        {"text form, unknown store", text, record(77, ChangeKind::Insert), false},
        {"no key", text, ChangeEntry{{}, "x", std::nullopt, ChangeKind::Insert}, false},
        {"store-level echo", typed,
         ChangeEntry{
             {notes_id, qev_model::ALL_RECORDS}, "create", std::nullopt, ChangeKind::Insert},
         false},
        {"typed, read column by its field name", typed, field(notes_id, "text"), true},
        {"typed, unread column", typed, field(notes_id, "station"), false},
        {"typed, field without a column", typed, field(notes_id, "draft"), false},
        {"typed, update naming no field", typed, record(notes_id, ChangeKind::Update), true},
        {"typed, insert", typed, record(notes_id, ChangeKind::Remove), true},
        {"typed, whole store", typed,
         ChangeEntry{{notes_id}, "x", std::nullopt, ChangeKind::Update}, true},
        {"hop target, read field", typed, field(taggings_id, "tag"), true},
        {"hop target, other field", typed, field(taggings_id, "station"), false},
        {"hop target, insert", typed, record(taggings_id, ChangeKind::Insert), true},
        {"hop link store, any write", typed, field(links_id, "position"), true},
    };
    const TableMap map = tables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(change_affects(c.reads, c.entry, map), c.affected);
    }
}

namespace {
class FakeQuery final : public QueryDependent {
  public:
    explicit FakeQuery(QueryReads reads) : reads_(std::move(reads)) {}
    QueryReads reads() const override { return reads_; }
    bool is_dirty() const override { return dirty; }
    void mark_dirty() override { dirty = true; }
    void refresh_after_flush(const std::vector<Statement>& written) override {
        // Keeps the number of statements of each flush, so a test sees both how often a refresh
        // came and how much was written before it.
        refreshes.push_back(written.size());
        dirty = false;
    }
    // Leaves no mark in refreshes, which therefore counts flush-driven refreshes only.
    void refresh_now() override { dirty = false; }
    bool dirty = false;
    std::vector<size_t> refreshes;

  private:
    QueryReads reads_;
};
}  // namespace

using DirtyMarking = ChangesTest;

TEST_F(DirtyMarking, WritesMarkQueriesAndFlushesRefreshThem) {
    auto notes = std::make_shared<FakeQuery>(QueryReads{QueryReads::Text{{"notes"}}});
    auto recents = std::make_shared<FakeQuery>(QueryReads{QueryReads::Text{{"recents"}}});
    container_->add_live_query(notes);
    container_->add_live_query(recents);

    {
        // Writes inside this scope count as coming from the database itself, so queueing them
        // would write the same rows back.
        qev_model::ChangeOriginScope origin(qev_model::DATABASE_ORIGIN);
        insert_note(1);
    }
    EXPECT_TRUE(notes->dirty);  // merged rows mark queries but queue nothing
    EXPECT_FALSE(recents->dirty);
    EXPECT_FALSE(container_->has_queued_changes());

    ASSERT_TRUE(container_->flush());  // nothing queued: still a refresh
    EXPECT_EQ(notes->refreshes, std::vector<size_t>{0});

    insert_note(2);
    ASSERT_TRUE(container_->flush());
    // The second flush wrote one upsert for record 2, hence 1 after the earlier 0.
    EXPECT_EQ(notes->refreshes, (std::vector<size_t>{0, 1}));
    // Refreshed by both flushes although no write marked it: a flush reaches the registered
    // queries, dirty or not.
    EXPECT_EQ(recents->refreshes, (std::vector<size_t>{0, 1}));

    // This was the only owner; registering a query does not keep it alive.
    recents.reset();
    insert_note(3);
    EXPECT_EQ(container_->live_queries().size(), 1u);
}

TEST(Requeue, EarlierChangesComeFirstAndCombineWithLaterOnes) {
    using P = PendingChange;
    // Each pair is a store id and a record key.
    const RecordPair a{1, 1}, b{1, 2}, c{1, 3}, d{1, 4}, e{1, 5};
    ChangeSet failed;
    // These changes come from a flush that failed, so they are older than those in current.
    failed.touch_order = {a, b, c, d};
    failed.pending = {
        {a, {P::Upsert{}}}, {b, {P::Fields{{"text"}}}}, {c, {P::Delete{}}}, {d, {P::Fields{}}}};
    failed.store_wide = {7};
    ChangeSet current;
    // The order differs from the failed set on purpose, to show whose order wins.
    current.touch_order = {e, c, b, a, d};
    current.pending = {{a, {P::Fields{{"station"}}}},
                       {b, {P::Fields{{"station", "text"}}}},
                       {c, {P::Upsert{}}},
                       {d, {P::Fields{{"text"}}}},
                       {e, {P::Delete{}}}};
    current.store_wide = {8, 7};

    // The failed set leads with a, b, c, d, and only e, which it lacks, is added behind.
    // Store-wide ids merge the same way: {7} in front of {8, 7} gives {7, 8}.
    requeue_in_front(current, std::move(failed));
    EXPECT_EQ(current.touch_order, (std::vector<RecordPair>{a, b, c, d, e}));
    EXPECT_EQ(current.store_wide, (std::vector<uint64_t>{7, 8}));
    EXPECT_EQ(current.pending.at(a), (P{P::Upsert{}}));  // a field update is absorbed
    // The older "text" stays first and "station" is appended; the repeated "text" adds nothing.
    EXPECT_EQ(current.pending.at(b), (P{P::Fields{{"text", "station"}}}));
    EXPECT_EQ(current.pending.at(c), (P{P::Upsert{}}));  // a later insert wins
    EXPECT_EQ(current.pending.at(d), (P{P::Fields{}}));  // still the whole record
    EXPECT_EQ(current.pending.at(e), (P{P::Delete{}}));
}

TEST(CollectionHelpers, EdgeLists) {
    // When every column is part of the key there is nothing left to assign on conflict.
    EXPECT_EQ(upsert_assignments({"a", "b"}, {"a", "b"}), std::vector<std::string>{});
    EXPECT_EQ(upsert_assignments({"id", "x"}, {"id"}), std::vector<std::string>{"x = excluded.x"});

    TableMap map;
    map[1].table = "catalog.stations";
    map[2].table = "catalog";
    map[3].table = "notes";
    // The dot belongs to the prefix, so the table "catalog" does not match.
    EXPECT_EQ(tables_with_prefix(map, "catalog."), std::vector<uint64_t>{1});
    EXPECT_EQ(tables_with_prefix(map, "other."), std::vector<uint64_t>{});

    std::vector<uint64_t> ids{3, 1, 2};
    retain_ids(ids, {2, 3});
    // The survivors keep their own order, 3 before 2, not the order of the list of ids to keep.
    EXPECT_EQ(ids, (std::vector<uint64_t>{3, 2}));
    retain_ids(ids, {});
    EXPECT_TRUE(ids.empty());

    std::vector<std::weak_ptr<int>> weak;
    {
        auto gone = std::make_shared<int>(1);
        weak.push_back(gone);
    }
    EXPECT_TRUE(live_queries(weak).empty());

    // The map sorts by pair, so the entries that start with 2 lie side by side and come out as 6,
    // then 7.
    std::map<std::pair<uint64_t, uint64_t>, int> links{{{1, 5}, 50}, {{2, 6}, 60}, {{2, 7}, 70}};
    auto entries = link_entries_for(links, 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second, 7u);
    EXPECT_EQ(entries[1].value, 70);
}
