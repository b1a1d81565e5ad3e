// Effects depend on single fields: which writes re-run which readers, and how
// subscriptions and record slots come and go with the readers' runs.
#include <gtest/gtest.h>

#include <thread>

#include "qev_model/app_records/records.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_model/merge.hpp"
#include "qev_model/table_ops.hpp"
#include "qev_reactive/reactive.hpp"
#include "support/recording_listener.hpp"

namespace qm = qev_model;
namespace qr = qev_reactive;
using qm::ChangeKind;
using qm::Note;

namespace {

using TextRef = qm::FieldRef<Note, std::string>;
using StationRef = qm::FieldRef<Note, qm::Bytes>;

// The name given here must be that of the member: its hash is the last part of the key under which
// subscriptions and change entries find the field.
TextRef text_of(const qm::Store<Note>& store, uint64_t key) {
    return TextRef::member<&Note::text>(qm::RecordRef<Note>::make(store, key), "text");
}
StationRef station_of(const qm::Store<Note>& store, uint64_t key) {
    return StationRef::member<&Note::station>(qm::RecordRef<Note>::make(store, key), "station");
}

// Counts the runs of an effect whose body is `read`.
struct Runs {
    // Shared with the effect's closure, so the count stays valid if the effect outlives this
    // object.
    std::shared_ptr<int> count = std::make_shared<int>(0);
    template <class F>
    explicit Runs(F read) {
        auto c = count;
        // The effect runs once on creation, so a count starts at 1 before the first flush.
        qr::create_effect([c, read] {
            ++*c;
            read();
        });
    }
    int operator*() const { return *count; }
};

TEST(FieldSubscriptions, FreshStateHasOnlyTheRoot) {
    // Runs on a new thread to look at watch state that no other test has touched: a single entry,
    // the root at index 0.
    std::thread([] {
        EXPECT_EQ(qm::watch_slot_entry_count(), 1u);
        EXPECT_TRUE(qm::watch_slot_live(qm::WatchSlot::root()));
        auto root = qm::watch_slot_info(0).value();
        EXPECT_TRUE(root.occupied && root.pinned);
    }).join();
}

TEST(FieldSubscriptions, OnlyWritesOfTheReadFieldReRunTheReader) {
    auto store = qm::Store<Note>::create({{1, {1}, "hello"}, {2, {2}, "other"}});
    auto text = text_of(store, 1);
    Runs reader([text] { (void)text.get(); });
    ASSERT_EQ(*reader, 1);

    text.set("hello");  // the same text is still a write
    qr::flush_effects();
    EXPECT_EQ(*reader, 2);

    station_of(store, 1).set({9});
    text_of(store, 2).set("changed");
    qr::flush_effects();
    EXPECT_EQ(*reader, 2) << "another field, another record";

    store.remove("delete", ChangeKind::Remove, 1);
    store.insert("create", ChangeKind::Insert, 1, Note{1, {}, "back"});
    qr::flush_effects();
    EXPECT_EQ(*reader, 2) << "record-level writes do not reach field readers";
    // The reference finds the newly inserted record, although its reader was not run again.
    EXPECT_EQ(text.get_untracked(), "back");
}

TEST(FieldSubscriptions, OneSetGivesOneEntryAndAnAbsentRecordNone) {
    auto store = qm::Store<Note>::create({{1, {}, "a"}});
    test_records::RecordingListener listener;
    text_of(store, 1).set("b");
    text_of(store, 404).set("ignored");
    ASSERT_EQ(listener.entries().size(), 1u);
    // The key names the store, the record and the field's hash. The nullopt is the origin, as none
    // is in effect during the set.
    EXPECT_EQ(listener.entries()[0],
              (qm::ChangeEntry{{store.store_id(), 1, qm::field_name_hash("text")},
                               "text",
                               std::nullopt,
                               ChangeKind::Update}));
    EXPECT_EQ(text_of(store, 404).get(), "") << "an absent record reads as the default";
}

TEST(FieldSubscriptions, ReRunWithoutTheReadReleasesSubscriptionAndSlot) {
    auto store = qm::Store<Note>::create({{1, {}, "a"}});
    auto text = text_of(store, 1);
    auto read = std::make_shared<bool>(true);
    // A second dependency of the reader. It can force a run without a write, so that a run which
    // skips the field can be observed.
    auto again = qr::Trigger::create();
    // The closure copies the shared pointer, not the bool, so changing *read outside reaches the
    // next run.
    Runs reader([=] {
        again.track();
        if (*read) {
            (void)text.get();
            (void)text.get();
        }
    });
    const qm::WatchKey record_key = store.record_watch_key(1);
    const qm::WatchSlot record_slot = qm::find_watch_slot(record_key).value();
    const qm::WatchKey field_key{record_slot, qm::field_name_hash("text")};
    EXPECT_EQ(qm::subscriber_count(field_key), 1u) << "two reads, one subscription";
    EXPECT_EQ(qm::watch_slot_info(record_slot.index)->subscribed_count, 1u);
    // Taken while the record's slot still exists, so the count includes it and must fall by
    // exactly one.
    const uint32_t store_children = qm::watch_slot_info(store.slot().index)->child_count;

    *read = false;
    // This run does not read the field, so the subscription of the first run goes and the record's
    // slot with it. The store's slot stays, because it was pinned when the store was created.
    again.notify();
    qr::flush_effects();
    ASSERT_EQ(*reader, 2);
    EXPECT_FALSE(qm::is_key_subscribed(field_key));
    EXPECT_FALSE(qm::watch_slot_live(record_slot));
    EXPECT_EQ(qm::watch_slot_info(store.slot().index)->child_count, store_children - 1);
    // Asking again creates a new slot. It may reuse the index, but then the generation is one
    // higher: a handle with generation 3 does not match the slot once it has generation 4.
    qm::WatchSlot recreated = qm::watch_slot(record_key);
    EXPECT_NE(recreated, record_slot);
    if (recreated.index == record_slot.index) {
        EXPECT_EQ(recreated.generation, record_slot.generation + 1);
    }

    // The reference made with the released slot still reads, writes and
    // subscribes under the new slot.
    *read = true;
    // The trigger causes run 3, which reads the field again. Run 4 comes from text.set("b") and so
    // proves that the subscription was renewed.
    again.notify();
    qr::flush_effects();
    text.set("b");
    qr::flush_effects();
    EXPECT_EQ(*reader, 4);
    EXPECT_EQ(text.get(), "b");
}

TEST(FieldSubscriptions, KeyedReferenceFollowsItsKeySignal) {
    qm::Station present;
    present.id = 11;
    present.countrycode = "DE";
    auto store = qm::Store<qm::Station>::create({present});
    auto key = qr::Signal<uint64_t>::create(11);
    auto code = qm::KeyedFieldRef<qm::Station, std::string>::member<&qm::Station::countrycode>(
        store, key, "countrycode");
    auto seen = std::make_shared<std::vector<std::string>>();
    // The effect depends on the key signal as well as on the field. Key 11 reads "DE"; key 12 has
    // no record, so the second run reads the default, an empty string.
    qr::create_effect([=] { seen->push_back(code.get()); });
    key.set(12);
    qr::flush_effects();
    EXPECT_EQ(*seen, (std::vector<std::string>{"DE", ""}));
}

TEST(FieldSubscriptions, MergedFieldChangesReachFieldRecordAndStoreReaders) {
    auto store = qm::Store<Note>::create({{1, {}, "a"}, {2, {}, "b"}});
    // Only the text of record 1 differs in the loaded rows, "a" against "A", so only its reader
    // runs again. The equal row 2 and the unchanged station of record 1 wake nobody.
    Runs text_reader([t = text_of(store, 1)] { (void)t.get(); });
    Runs other_reader([t = text_of(store, 2)] { (void)t.get(); });
    Runs station_reader([s = station_of(store, 1)] { (void)s.get(); });
    std::unordered_set<uint64_t> keys{1, 2};
    EXPECT_TRUE(
        qm::merge_loaded_rows("database", store, {{1, {}, "A"}, {2, {}, "b"}}, store.keys(), keys));
    qr::flush_effects();
    EXPECT_EQ(*text_reader, 2);
    EXPECT_EQ(*other_reader, 1);
    EXPECT_EQ(*station_reader, 1);
}

TEST(FieldSubscriptions, EvictionKeepsObservedRecords) {
    auto store = qm::Store<Note>::create({{1, {}, "a"}, {2, {}, "b"}, {3, {}, "c"}});
    Runs reader([t = text_of(store, 1)] { (void)t.get(); });
    // Reading a single field is enough to make the whole record observed.
    EXPECT_FALSE(qm::is_unobserved(store.slot(), 1));
    const uint64_t candidates[] = {1, 2, 3};
    // The last argument limits how many records go. Candidates are taken in order: 1 is skipped
    // because it is read, 2 is evicted, and 3 stays because the limit of one is reached.
    EXPECT_EQ(qm::evict_unobserved(store, candidates, 1), 1u);
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1, 3}));
}

}  // namespace
