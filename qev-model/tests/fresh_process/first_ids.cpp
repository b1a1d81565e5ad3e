// Counters that start with the process: interned key ids and store ids. This
// executable holds only these cases, so each runs against fresh counters
// (they do not touch each other's counter).
#include <gtest/gtest.h>

#include "qev_model/record_key.hpp"
#include "qev_model/store.hpp"

namespace qm = qev_model;

namespace {

TEST(FreshProcess, InternedKeyIdsAreDenseFromTheTopBit) {
    EXPECT_EQ(qm::RecordKey::resolve(0x8000000000000000ULL), std::nullopt)
        << "nothing is interned yet";
    EXPECT_EQ(qm::RecordKey::shared("a").intern(), 0x8000000000000000ULL);
    EXPECT_EQ(qm::RecordKey::pair(1, 2).intern(), 0x8000000000000001ULL);
    EXPECT_EQ(qm::RecordKey::shared("a").intern(), 0x8000000000000000ULL);
    EXPECT_EQ(qm::interned_key_count(), 2u) << "interning a known key adds no entry";
    EXPECT_EQ(qm::RecordKey::id(7).intern(), 7u);
    EXPECT_EQ(qm::interned_key_count(), 2u) << "Id keys never enter the interner";
}

struct Plain {
    uint64_t id = 0;
};

}  // namespace

template <>
struct qev_model::RecordTraits<Plain> {
    static uint64_t key_id(const Plain& p) { return p.id; }
};

namespace {

TEST(FreshProcess, StoreIdsStartAtOne) {
    auto first = qm::Store<Plain>::create({});
    auto second = qm::Store<Plain>::create({});
    EXPECT_EQ(first.store_id(), 1u);
    EXPECT_EQ(second.store_id(), 2u);
}

}  // namespace
