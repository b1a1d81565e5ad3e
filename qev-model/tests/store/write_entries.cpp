// Recording writes: what change listeners receive, and in which order.
#include <gtest/gtest.h>

#include "test_records.hpp"

namespace qm = qev_model;
using qm::ChangeEntry;
using qm::ChangeKind;
using test_records::Item;
using test_records::RecordingListener;

namespace {

// Checks what listeners receive for each write and when changes to the set of listeners take
// effect. A record write produces two entries in turn, first for the record under {store id, key}
// and then for the store under {store id, ALL_RECORDS}. Listeners are registered for the whole
// process and not per store, so each test has to remove its own before it ends. The current origin
// is copied into the entries, while the label comes from the caller.
TEST(WriteEntries, InsertAndRemoveReportRecordThenStore) {
    auto store = qm::Store<Item>::create();
    const uint64_t s = store.store_id();
    RecordingListener listener;

    store.insert("create", ChangeKind::Insert, 7, Item{7, "x"});
    store.remove("delete", ChangeKind::Remove, 7);
    store.remove("unlink", ChangeKind::Remove, 99);  // absent: still reported

    std::vector<ChangeEntry> expected{
        {{s, 7}, "create", std::nullopt, ChangeKind::Insert},
        {{s, qm::ALL_RECORDS}, "create", std::nullopt, ChangeKind::Insert},
        {{s, 7}, "delete", std::nullopt, ChangeKind::Remove},
        {{s, qm::ALL_RECORDS}, "delete", std::nullopt, ChangeKind::Remove},
        {{s, 99}, "unlink", std::nullopt, ChangeKind::Remove},
        {{s, qm::ALL_RECORDS}, "unlink", std::nullopt, ChangeKind::Remove},
    };
    EXPECT_EQ(listener.entries(), expected);
    // ALL_RECORDS is the largest uint64_t, so a record with that key could not be told apart from
    // a store-level entry.
    EXPECT_EQ(qm::ALL_RECORDS, 0xFFFFFFFFFFFFFFFFULL);
}

TEST(WriteEntries, EntriesCarryTheCurrentOrigin) {
    auto store = qm::Store<Item>::create();
    RecordingListener listener;
    {
        // The scope has to cover the write itself, because both entries take the origin in force
        // when they are made.
        qm::ChangeOriginScope scope("database");
        store.insert("create", ChangeKind::Insert, 1, Item{1, "x"});
    }
    EXPECT_EQ(qm::current_change_origin(), std::nullopt);
    ASSERT_EQ(listener.entries().size(), 2u);
    EXPECT_EQ(listener.entries()[0].origin, "database");
    EXPECT_EQ(listener.entries()[1].origin, "database");
}

TEST(WriteEntries, ListenersChangedDuringAFanOutTakeEffectFromTheNextEntry) {
    auto store = qm::Store<Item>::create();
    // The counters are shared pointers captured by value, so the callbacks keep them alive for as
    // long as they stay registered.
    auto late = std::make_shared<std::vector<ChangeEntry>>();
    auto first_seen = std::make_shared<std::vector<ChangeEntry>>();
    const uint64_t adder = qm::take_change_listener_id();
    const uint64_t late_id = qm::take_change_listener_id();
    const uint64_t victim = qm::take_change_listener_id();
    auto victim_seen = std::make_shared<int>(0);

    qm::add_change_listener(adder, [=](const ChangeEntry& e) {
        first_seen->push_back(e);
        // Only the first entry changes the listeners; without this check the second entry would
        // register late_id again.
        if (first_seen->size() == 1) {
            qm::add_change_listener(late_id, [late](const ChangeEntry& e) { late->push_back(e); });
            qm::remove_change_listener(victim);
        }
    });
    qm::add_change_listener(victim, [victim_seen](const ChangeEntry&) { ++*victim_seen; });

    // The record entry goes to adder and victim, and the store-level entry to adder and late. That
    // gives 2 for adder, 1 for late and 1 for victim.
    store.insert("create", ChangeKind::Insert, 3, Item{3, "x"});
    // The victim is already gone, so removing these two leaves no listener, as the last check of
    // this test requires.
    qm::remove_change_listener(adder);
    qm::remove_change_listener(late_id);

    EXPECT_EQ(first_seen->size(), 2u);
    ASSERT_EQ(late->size(), 1u) << "the added listener gets the store-level entry";
    EXPECT_EQ(late->front().touched.back(), qm::ALL_RECORDS);
    EXPECT_EQ(*victim_seen, 1) << "a listener removed mid fan-out still gets that entry";
    EXPECT_FALSE(qm::has_change_listeners());
}

TEST(WriteEntries, ListenersMayWriteTheStoreTheyHear) {
    auto store = qm::Store<Item>::create();
    const uint64_t id = qm::take_change_listener_id();
    // The handle is captured by value and still refers to the same store. Writing from inside the
    // callback requires that the store is not locked while entries are delivered.
    qm::add_change_listener(id, [store](const ChangeEntry& e) {
        // touched[1] is the record key. The nested insert reports key 2 and then ALL_RECORDS,
        // neither of which is 1, so the callback does not insert again.
        if (e.kind == ChangeKind::Insert && e.touched[1] == 1) {
            store.insert("create", ChangeKind::Insert, 2, Item{2, "echo"});
        }
    });
    store.insert("create", ChangeKind::Insert, 1, Item{1, "x"});
    qm::remove_change_listener(id);
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1, 2}));
}

TEST(WriteEntries, KeyPathWithoutListenersBuildsNoEntry) {
    // A listener left registered by an earlier test in the same process would fail here.
    EXPECT_FALSE(qm::has_change_listeners());
    const uint64_t path[] = {1, 2, 3};
    qm::notify_keys(path, "text");  // nothing to receive it; must not fail
    // An empty path has to be accepted as well.
    qm::notify_key_path({}, "text", ChangeKind::Update);
    RecordingListener listener;
    qm::notify_keys(path, "text");
    // The calls made before the listener existed are not delivered afterwards, so only the last
    // one counts. notify_keys passes the path on unchanged and reports an Update.
    ASSERT_EQ(listener.entries().size(), 1u);
    EXPECT_EQ(listener.entries()[0],
              (ChangeEntry{{1, 2, 3}, "text", std::nullopt, ChangeKind::Update}));
}

}  // namespace
