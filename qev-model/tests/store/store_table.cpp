// The store's table: order, index and the quiet changes that record nothing.
#include <gtest/gtest.h>

#include "test_records.hpp"

namespace qm = qev_model;
using qm::Value;
using test_records::Item;

namespace {

// Checks how a store keeps records in a definite order while finding them by key. Lookups have to
// follow records whose positions shift when others are removed, and writes to a key already
// present must not move it. The later tests cover a store whose writer failed, a handle to no
// store, and records keyed by a pair of ids.
std::vector<Item> three() {
    return {{1, "a"}, {2, "b"}, {3, "c"}};
}

TEST(StoreTable, ReadsCopyInStoreOrder) {
    auto empty = qm::Store<Item>::create();
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_TRUE(empty.keys().empty());

    auto store = qm::Store<Item>::create(three());
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(store.rows()[1], (qm::StoreRow{2, {Value::integer(2), Value::text("b")}}));
    EXPECT_EQ(store.row_values(3), (std::vector<Value>{Value::integer(3), Value::text("c")}));
    EXPECT_EQ(store.row_values(9), std::nullopt);
    EXPECT_EQ(store.get(9), std::nullopt);
    EXPECT_FALSE(store.contains(9));
    EXPECT_EQ(store.get(2), (Item{2, "b"}));
}

TEST(StoreTable, DuplicateKeysFromRecordsIndexTheLater) {
    // Creation keeps both rows, so len() is 2, but a lookup by key reaches only the later one.
    auto store = qm::Store<Item>::create({{1, "first"}, {1, "second"}});
    EXPECT_EQ(store.len(), 2u);
    EXPECT_EQ(store.get(1)->name, "second");
}

TEST(StoreTable, RemovingCloseTheGapAndKeepTheOrder) {
    auto store = qm::Store<Item>::create(three());
    // Removing the first record moves b and c down one position, and the lookup of 3 has to find c
    // at its new place.
    store.remove("delete", qm::ChangeKind::Remove, 1);
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{2, 3}));
    EXPECT_FALSE(store.contains(1));
    EXPECT_EQ(store.row_values(3)->at(1), Value::text("c"));

    auto many = qm::Store<Item>::create({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
    EXPECT_EQ(many.remove_many({}), 0u);
    const uint64_t absent[] = {7, 8};
    EXPECT_EQ(many.remove_many(absent), 0u);
    // The first 3 and the 1 are removed; the second 3 and the absent 9 add nothing to the count,
    // which gives 2.
    const uint64_t some[] = {3, 1, 3, 9};
    EXPECT_EQ(many.remove_many(some), 2u) << "a key given twice is removed once";
    EXPECT_EQ(many.keys(), (std::vector<uint64_t>{2, 4}));
    // Record 4 moved from position 3 to position 1, so this fails if the index still holds old
    // positions.
    EXPECT_EQ(many.get(4)->name, "d");
}

TEST(StoreTable, LoadReplacesInPlaceOrAppends) {
    auto store = qm::Store<Item>::create(three());
    // Records 1 and 3 are not in the load and stay: load replaces or appends but does not remove,
    // unlike a reload that merges rows.
    store.load({{2, "B"}, {5, "e"}, {5, "E"}});
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1, 2, 3, 5}));
    EXPECT_EQ(store.get(2)->name, "B");
    EXPECT_EQ(store.get(5)->name, "E") << "a key given twice is appended once, then replaced";
}

TEST(StoreTable, InsertOfAPresentKeyReplacesInPlace) {
    auto store = qm::Store<Item>::create(three());
    store.insert("create", qm::ChangeKind::Insert, 1, Item{1, "again"});
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(store.get(1)->name, "again");
    store.insert("create", qm::ChangeKind::Insert, 4, Item{4, "d"});
    EXPECT_EQ(store.keys().back(), 4u);
}

TEST(StoreTable, AWriterFailingUnderTheLockPoisonsTheStore) {
    auto store = qm::Store<Item>::create(three());
    // Computing the key of this record panics while the store is locked for writing. The panic
    // reaches the caller, and the store refuses later use.
    EXPECT_THROW(store.load({{test_records::FAILING_KEY, "x"}}), qev::Panic);
    // Two reads and one write are tried, since each must refuse a poisoned store. The
    // std::function element type lets three different lambdas share one list.
    for (auto op : std::initializer_list<std::function<void()>>{
             [&] { (void)store.len(); }, [&] { (void)store.keys(); },
             [&] { store.remove("delete", qm::ChangeKind::Remove, 1); }}) {
        try {
            op();
            // ADD_FAILURE records the failure without leaving the test, so the remaining
            // operations are still tried.
            ADD_FAILURE() << "expected a panic";
        } catch (const qev::Panic& e) {
            EXPECT_STREQ(e.what(), "store poisoned");
        }
    }
    EXPECT_EQ(store.remove_many({}), 0u) << "an empty removal takes no lock";
}

static_assert(std::is_trivially_copyable_v<qm::Store<Item>>, "store handles are plain values");

TEST(StoreTable, ANullHandleIsAProgrammingError) {
    // A default-constructed handle refers to no store; using it panics with its own message,
    // distinct from the poisoned one.
    qm::Store<Item> none;
    try {
        (void)none.len();
        FAIL() << "expected a panic";
    } catch (const qev::Panic& e) {
        EXPECT_STREQ(e.what(), "qev-model: use of a null store handle");
    }
}

TEST(StoreTable, LinkRowsAreKeyedByTheirPair) {
    // The order within the pair matters: (1, 2) and (2, 1) are separate records with separate
    // positions.
    auto links = qm::Store<qm::LinkRow>::create({{1, 2, 0.5}, {2, 1, 1.5}});
    EXPECT_EQ(qm::link_position(links, 1, 2), 0.5);
    EXPECT_EQ(qm::link_position(links, 2, 1), 1.5);
    EXPECT_EQ(qm::link_position(links, 1, 3), std::nullopt);
    // remove takes a single 64-bit key, so the pair is first interned into one; it has to be the
    // same pair, in the same order, as the row's.
    links.remove("unlink", qm::ChangeKind::Remove, qm::RecordKey::pair(1, 2).intern());
    EXPECT_EQ(qm::link_position(links, 1, 2), std::nullopt);
}

}  // namespace
