// Merging reloaded rows: what changes, what is reported, with which origin.
#include <gtest/gtest.h>

#include <cmath>

#include "qev_model/app_records/records.hpp"
#include "qev_model/merge.hpp"
#include "qev_model/table_ops.hpp"
#include "support/recording_listener.hpp"

namespace qm = qev_model;
using qm::ChangeEntry;
using qm::ChangeKind;
using qm::Value;

namespace {

// Merges loaded rows into small stores and checks three things together: the keys and values that
// remain, the entries a listener received, and the origin those entries carry. Rows given to
// reload_rows are decoded first and merged under the origin "database", while merge_loaded_rows
// takes records already decoded and the origin as an argument. A RecordingListener hears only what
// happens between its construction and destruction, so it is created after the store and before
// the merge. Store ids are read from the store because they form the first part of every expected
// entry.
qm::Bytes uuid(uint8_t fill) {
    return qm::Bytes(16, fill);
}
// Column order is id, blob, text. The blob is the same in every row, so a stored note built with
// uuid(1) and the same id can differ from its row only in the text.
std::vector<Value> note_row(uint64_t id, std::string text) {
    return {Value::integer(static_cast<int64_t>(id)), Value::blob(uuid(1)), Value::text(text)};
}

TEST(MergeLoadedRows, IdenticalRowsChangeAndReportNothing) {
    auto store = qm::Store<qm::Note>::create({{1, uuid(1), "a"}, {2, uuid(1), "b"}});
    test_records::RecordingListener listener;
    auto changed = qm::reload_rows(store, {note_row(1, "a"), note_row(2, "b")});
    // The result has two layers: has_value() tells whether the rows could be decoded, and the bool
    // inside tells whether the merge changed anything.
    ASSERT_TRUE(changed.has_value());
    EXPECT_FALSE(*changed);
    EXPECT_TRUE(listener.entries().empty());
}

TEST(MergeLoadedRows, EmptyLoadRemovesEveryRecordInStoreOrder) {
    // The keys are deliberately not ascending, so removing in key order (1, 2, 3) would fail the
    // comparison below.
    auto store = qm::Store<qm::Note>::create({{3, {}, ""}, {1, {}, ""}, {2, {}, ""}});
    const uint64_t s = store.store_id();
    test_records::RecordingListener listener;
    EXPECT_TRUE(qm::reload_rows(store, {}).value());
    EXPECT_EQ(store.len(), 0u);
    std::vector<ChangeEntry> expected;
    // Each removed record brings its own store-level entry instead of one for the whole load, so
    // three removals give six entries.
    for (uint64_t k : {3, 1, 2}) {
        expected.push_back({{s, k}, "external", "database", ChangeKind::Remove});
        expected.push_back({{s, qm::ALL_RECORDS}, "external", "database", ChangeKind::Remove});
    }
    EXPECT_EQ(listener.entries(), expected);
    EXPECT_EQ(qm::current_change_origin(), std::nullopt) << "the origin is restored";
}

TEST(MergeLoadedRows, AppendsReplacesFieldByFieldThenRemoves) {
    auto store = qm::Store<qm::Note>::create({{1, uuid(1), "old"}, {2, uuid(1), "gone"}});
    const uint64_t s = store.store_id();
    test_records::RecordingListener listener;
    // Key 9 is not held and is appended, key 1 is held and differs only in its text, and key 2 is
    // missing from the rows and is removed. Record 1 keeps its place although its row comes
    // second, so the keys go from {1, 2} to {1, 9}.
    EXPECT_TRUE(qm::reload_rows(store, {note_row(9, "new"), note_row(1, "text changed")}).value());
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1, 9}));
    EXPECT_EQ(store.get(1)->text, "text changed");
    // The field update has a third path element, the hash of the field name, uses that name as its
    // label and brings no store-level entry. Inserts and removals are labelled "external" and do
    // bring one.
    std::vector<ChangeEntry> expected{
        {{s, 9}, "external", "database", ChangeKind::Insert},
        {{s, qm::ALL_RECORDS}, "external", "database", ChangeKind::Insert},
        {{s, 1, qm::field_name_hash("text")}, "text", "database", ChangeKind::Update},
        {{s, 2}, "external", "database", ChangeKind::Remove},
        {{s, qm::ALL_RECORDS}, "external", "database", ChangeKind::Remove},
    };
    EXPECT_EQ(listener.entries(), expected);
}

TEST(MergeLoadedRows, StationFieldEntriesNameTheFieldNotTheColumn) {
    qm::Station before;
    before.id = 5;
    before.online = true;
    auto store = qm::Store<qm::Station>::create({before});
    // A copy with one member flipped leaves a single difference, which is why exactly one entry is
    // expected.
    qm::Station after = before;
    after.online = false;
    test_records::RecordingListener listener;
    // Key 5 is both held by the store and in this set, so the merge has nothing to remove.
    std::unordered_set<uint64_t> keys{5};
    EXPECT_TRUE(qm::merge_loaded_rows("database", store, {after}, store.keys(), keys));
    ASSERT_EQ(listener.entries().size(), 1u);
    EXPECT_EQ(listener.entries()[0].label, "online");
}

TEST(MergeLoadedRows, ValueComparisonRules) {
    const std::string_view names[] = {"a"};
    // Values of different kinds differ even when their numbers agree, so integer 1 against real
    // 1.0 is a change, and so is Null against empty text. Reals compare as floating point does:
    // NaN differs from itself, so such a column counts as changed on every comparison, while 0.0
    // and -0.0 are equal.
    struct Case {
        Value old_value, new_value;
        bool changed;
    } cases[] = {
        {Value::integer(1), Value::real(1.0), true},  {Value::real(NAN), Value::real(NAN), true},
        {Value::real(0.0), Value::real(-0.0), false}, {Value::null(), Value::text(""), true},
        {Value::null(), Value::null(), false},        {Value::text("x"), Value::text("x"), false},
    };
    for (const Case& c : cases) {
        std::vector<Value> a{c.old_value}, b{c.new_value};
        EXPECT_EQ(qm::changed_fields(names, a, b).size(), c.changed ? 1u : 0u)
            << c.old_value.debug() << " vs " << c.new_value.debug();
    }
    std::vector<Value> shorter{}, one_null{Value::null()};
    EXPECT_TRUE(qm::column_values_equal(shorter, one_null, 0)) << "past the end reads as Null";
}

TEST(MergeLoadedRows, OriginIsVisibleToListenersAndNestsBack) {
    auto store = qm::Store<qm::Note>::create();
    std::vector<std::optional<std::string_view>> seen;
    const uint64_t id = qm::take_change_listener_id();
    // The callback holds a reference to the local vector, so it has to be unregistered before this
    // test returns.
    qm::add_change_listener(
        id, [&seen](const ChangeEntry&) { seen.push_back(qm::current_change_origin()); });
    {
        // The origin goes from "outer" to "database" during the reload, back to "outer" after it,
        // and to none when this block ends.
        qm::ChangeOriginScope outer("outer");
        qm::reload_rows(store, {note_row(1, "x")});
        EXPECT_EQ(qm::current_change_origin(), "outer");
    }
    qm::remove_change_listener(id);
    // One insert makes two entries, the record's and the store-level one.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "database");
    EXPECT_EQ(qm::current_change_origin(), std::nullopt);
}

TEST(MergeLoadedRows, ADecodeErrorMergesNothing) {
    auto store = qm::Store<qm::Note>::create({{1, {}, "keep"}});
    test_records::RecordingListener listener;
    // The first row is valid and key 1 is missing from the load, so a merge that began before all
    // rows were decoded would append 2 or remove 1. Neither happens, because one bad row stops the
    // whole load.
    auto result = qm::reload_rows(store, {note_row(2, "x"), {Value::text("bad id")}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(listener.entries().empty());
}

}  // namespace
