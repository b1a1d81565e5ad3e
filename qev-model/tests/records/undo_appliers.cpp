// Undo appliers write through the ordinary protocol, labelled "undo".
#include <gtest/gtest.h>

#include "qev_model/app_records/records.hpp"
#include "qev_model/undo.hpp"
#include "support/recording_listener.hpp"

namespace qm = qev_model;
using qm::ChangeEntry;
using qm::ChangeKind;

namespace {

// Runs undo appliers against Favorite stores and checks the resulting records and the entries
// reported. Registration files the appliers in a table under the store id, so it has to precede
// find, whose value() throws when there is nothing to return. Values reach the appliers
// type-erased as AnyRef, and the returned bool tells whether the write was applied. Applied writes
// go through the same reporting as ordinary ones, with the record entry before the store-level
// entry.
TEST(UndoAppliers, RemoveThenPutBackEndsAtTheLastPosition) {
    qm::Favorite first{1, {}, 10};
    auto store = qm::Store<qm::Favorite>::create({first, {2, {}, 20}, {3, {}, 30}});
    const uint64_t s = store.store_id();
    qm::UndoApplierTable table;
    qm::register_undo(store, table);
    qm::register_undo(store, table);
    EXPECT_EQ(table.size(), 1u) << "registering twice leaves one entry";
    auto appliers = table.find(s).value();

    test_records::RecordingListener listener;
    EXPECT_TRUE(appliers.remove(1));
    // Putting back restores the record but not its old position: the keys go from {1, 2, 3} to {2,
    // 3} and then to {2, 3, 1}.
    EXPECT_TRUE(appliers.put_back(1, qev::AnyRef::to(first)));
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{2, 3, 1}));
    EXPECT_EQ(store.get(1), first);
    // The origin is empty because no origin scope is open here; "undo" appears only as the label.
    std::vector<ChangeEntry> expected{
        {{s, 1}, "undo", std::nullopt, ChangeKind::Remove},
        {{s, qm::ALL_RECORDS}, "undo", std::nullopt, ChangeKind::Remove},
        {{s, 1}, "undo", std::nullopt, ChangeKind::Insert},
        {{s, qm::ALL_RECORDS}, "undo", std::nullopt, ChangeKind::Insert},
    };
    EXPECT_EQ(listener.entries(), expected);
}

TEST(UndoAppliers, WrongTypesAndNamesChangeNothing) {
    auto store = qm::Store<qm::Favorite>::create({{1, {}, 10}});
    qm::UndoApplierTable table;
    qm::register_undo(store, table);
    auto appliers = table.find(store.store_id()).value();
    test_records::RecordingListener listener;

    // One refusal per cause: a record of another type, a value of the wrong integer type, a field
    // name that is not accepted, and a key the store does not hold. Types must match exactly, so a
    // uint64_t 5 is refused although the number would fit. A refusal reports nothing.
    EXPECT_FALSE(appliers.put_back(2, qev::AnyRef::to(qm::Recent{2, {}, 5})));
    EXPECT_FALSE(appliers.set_field(1, "added", qev::AnyRef::to(uint64_t{5})));
    EXPECT_FALSE(appliers.set_field(1, "played", qev::AnyRef::to(int64_t{5})));
    EXPECT_FALSE(appliers.set_field(9, "added", qev::AnyRef::to(int64_t{5})));
    EXPECT_TRUE(listener.entries().empty());
    EXPECT_EQ(store.keys(), (std::vector<uint64_t>{1}));

    // Same key, field and number as the second refusal above, so the type alone decided it.
    EXPECT_TRUE(appliers.set_field(1, "added", qev::AnyRef::to(int64_t{5})));
    EXPECT_EQ(store.get(1)->added, 5);
    // A field write gives one entry, with no store-level entry after it.
    ASSERT_EQ(listener.entries().size(), 1u);
    EXPECT_EQ(listener.entries()[0],
              (ChangeEntry{{store.store_id(), 1, qm::field_name_hash("added")},
                           "added",
                           std::nullopt,
                           ChangeKind::Update}));
}

}  // namespace
