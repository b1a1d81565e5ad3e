#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qev/slot_table.hpp"

namespace {

TEST(SlotTable, StaleKeyNeverResolvesEvenAfterReuse) {
    qev::SlotTable<std::string> t;
    auto a = t.insert("a");
    EXPECT_NE(a.version, 0u);
    EXPECT_EQ(*t.get(a), "a");
    ASSERT_EQ(t.remove(a), std::optional<std::string>("a"));
    EXPECT_EQ(t.get(a), nullptr);
    EXPECT_FALSE(t.remove(a).has_value());

    auto b = t.insert("b");
    EXPECT_EQ(b.index, a.index);  // slot reused
    EXPECT_NE(b.version, a.version);
    EXPECT_EQ(t.get(a), nullptr);
    EXPECT_EQ(*t.get(b), "b");
    EXPECT_EQ(t.size(), 1u);
}

// Growth moves the slots: versions move with them, for plain and for
// cache-line aligned slots.
template <size_t Align>
void check_keys_across_growth() {
    qev::SlotTable<std::string, Align> t;
    auto a = t.insert("a");
    t.remove(a);
    auto b = t.insert("b");  // the same slot, a later version
    std::vector<qev::SlotKey> more;
    for (int i = 0; i < 1000; ++i) more.push_back(t.insert(std::to_string(i)));
    EXPECT_EQ(t.get(a), nullptr);
    EXPECT_EQ(*t.get(b), "b");
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(*t.get(more[i]), std::to_string(i));
    if constexpr (Align > 1) {
        auto at = [&](qev::SlotKey k) { return reinterpret_cast<uintptr_t>(t.get(k)); };
        EXPECT_EQ((at(more[1]) - at(more[0])) % Align, 0u);
    }
}

TEST(SlotTable, KeysSurviveGrowth) {
    check_keys_across_growth<1>();
    check_keys_across_growth<64>();
}

// A table that says an insertion will not move its values keeps every
// value where it was through that insertion (into a freed slot or into
// spare capacity), and says so until an insertion would move them.
TEST(SlotTable, InsertionThatMayNotMoveKeepsValuesInPlace) {
    qev::SlotTable<std::string, 64> t;
    std::vector<qev::SlotKey> keys{t.insert("first")};
    int moves_foretold = 0;
    for (int i = 0; i < 300; ++i) {
        if (i % 7 == 3) t.remove(keys[static_cast<size_t>(i) / 2]);
        const bool may_move = t.insertion_may_move();
        const std::string* before = t.get(keys.front());
        keys.push_back(t.insert(std::to_string(i)));
        if (may_move) {
            ++moves_foretold;
        } else {
            EXPECT_EQ(t.get(keys.front()), before) << "insertion " << i;
        }
    }
    EXPECT_GT(moves_foretold, 0);
    EXPECT_EQ(*t.get(keys.front()), "first");
}

// Keys can come from outside (ids sent by a client): whatever its version, no
// key resolves a slot whose value failed to build or was removed.
TEST(SlotTable, NoKeyResolvesASlotWithoutAValue) {
    struct Fails {
        explicit Fails(bool fail) {
            if (fail) throw 7;
        }
    };
    qev::SlotTable<Fails> t;
    EXPECT_THROW(t.emplace(true), int);
    EXPECT_EQ(t.size(), 0u);
    const qev::SlotKey built = t.emplace(false);
    for (uint32_t version = 0; version < 4; ++version) {
        for (uint32_t index = 0; index < 2; ++index) {
            const qev::SlotKey key{version, index};
            EXPECT_EQ(t.get(key) != nullptr, key == built) << version << " " << index;
        }
    }
    t.erase(built);
    for (uint32_t version = 0; version < 4; ++version)
        EXPECT_EQ(t.get({version, built.index}), nullptr);
}

// The unchecked lookup of a key the table issued: the value while it is
// there, nothing once it is removed, also after its slot is reused or a
// value failed to build in it.
TEST(SlotTable, AnIssuedKeyResolvesOnlyWhileItsValueIsThere) {
    struct MayFail {
        explicit MayFail(int v) : value(v) {
            if (v < 0) throw v;
        }
        int value;
    };
    qev::SlotTable<MayFail> t;
    const qev::SlotKey a = t.emplace(1);
    ASSERT_NE(t.get_issued(a), nullptr);
    EXPECT_EQ(t.get_issued(a)->value, 1);
    t.erase(a);
    EXPECT_EQ(t.get_issued(a), nullptr);
    const qev::SlotKey b = t.emplace(2);  // the same slot
    ASSERT_EQ(b.index, a.index);
    EXPECT_EQ(t.get_issued(a), nullptr);
    EXPECT_EQ(t.get_issued(b)->value, 2);
    t.erase(b);
    EXPECT_THROW(t.emplace(-1), int);
    EXPECT_EQ(t.get_issued(a), nullptr);
    EXPECT_EQ(t.get_issued(b), nullptr);
}

TEST(SlotTable, NoneKeyAndPacking) {
    qev::SlotTable<int> t;
    EXPECT_EQ(t.get(qev::SlotKey{}), nullptr);
    qev::SlotKey k{3, 7};
    EXPECT_EQ(k.pack(), 0x0000000300000007ULL);
    EXPECT_EQ(qev::SlotKey::unpack(0x0000000300000007ULL), k);
    EXPECT_TRUE(qev::SlotKey{}.is_none());
}

TEST(SlotTable, ForEachVisitsLiveEntriesInIndexOrder) {
    qev::SlotTable<int> t;
    auto k0 = t.insert(10);
    auto k1 = t.insert(11);
    t.insert(12);
    t.remove(k1);
    std::vector<int> seen;
    t.for_each([&](qev::SlotKey, int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{10, 12}));
    EXPECT_EQ(t.key_at(k0.index), k0);
    EXPECT_FALSE(t.key_at(k1.index).has_value());
}

}  // namespace
