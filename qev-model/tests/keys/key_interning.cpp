// Which keys share a key id, and how key ids turn back into keys and into
// the SQL values that bind them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qev/panic.hpp"
#include "qev_model/key_values.hpp"
#include "qev_model/record_key.hpp"

namespace qm = qev_model;
using qm::RecordKey;
using qm::Value;

namespace {

TEST(KeyInterning, EqualityDecidesSharing) {
    // A pair is ordered, so swapping its halves gives another key.
    EXPECT_NE(RecordKey::pair(1, 2).intern(), RecordKey::pair(2, 1).intern());
    EXPECT_EQ(RecordKey::pair(1, 2).intern(), RecordKey::pair(1, 2).intern());

    std::string text = "shared text";
    auto a = RecordKey::shared(text);
    auto b = RecordKey::shared(text);  // a separate allocation
    // The two keys must hold different pointers here; otherwise the equal ids below would not show
    // that the text itself is compared.
    ASSERT_NE(a.get_if<RecordKey::Shared>()->text, b.get_if<RecordKey::Shared>()->text);
    EXPECT_EQ(a.intern(), b.intern());

    qm::u128 v = (qm::u128(0x0123456789abcdefULL) << 64) | 0xfedcba9876543210ULL;
    EXPECT_NE(RecordKey::uuid(v).intern(), RecordKey::uuid(v ^ 1).intern());
    // The uuid's high and low halves are 1 and 2, the same numbers the pair holds, so only the
    // variant tells the two keys apart.
    EXPECT_NE(RecordKey::uuid(qm::u128(1) << 64 | 2).intern(), RecordKey::pair(1, 2).intern())
        << "keys of different variants never share an id";
}

TEST(KeyInterning, ResolveGivesTheKeyBack) {
    // 5 is below the top bit, so it resolves as a plain id without having been interned.
    EXPECT_EQ(RecordKey::resolve(5), RecordKey::id(5));
    uint64_t id = RecordKey::shared("resolve me").intern();
    auto back = RecordKey::resolve(id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->get_if<RecordKey::Shared>()->text, "resolve me");
    // The top bit is set, as in an interned id, but this id has not been given out.
    EXPECT_EQ(RecordKey::resolve(0xffffffffffffffffULL), std::nullopt);
}

// Each thread interns the same 200 pairs in the same order, so the lists of ids must match element
// by element. A key that got two ids in a race would show up as a difference.
TEST(KeyInterning, RacingThreadsGetOneIdPerKey) {
    constexpr int threads = 4, keys = 200;
    std::vector<std::vector<uint64_t>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // Each thread appends only to its own vector, and the outer vector is sized beforehand, so
        // seen needs no lock. t is captured by value because the loop goes on changing it.
        pool.emplace_back([t, &seen] {
            for (int k = 0; k < keys; ++k) {
                seen[t].push_back(RecordKey::pair(0xabc, static_cast<uint64_t>(k)).intern());
            }
        });
    }
    for (auto& th : pool) th.join();
    for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(KeyInterning, IdAtOrAboveTheTopBitIsAProgrammingError) {
    try {
        // 2^63 is the first value with the top bit set, where interned ids begin, so a plain id
        // has to stay below it.
        RecordKey::id(0x8000000000000000ULL).intern();
        FAIL() << "expected a panic";
    } catch (const qev::Panic& e) {
        EXPECT_STREQ(e.what(), "record key id 9223372036854775808 is not below 2^63");
    }
}

TEST(UuidFromBytes, ReportsTheWrongLength) {
    std::vector<uint8_t> bytes(17, 0);
    // The error value is the length received; one byte too few and one too many are both refused.
    EXPECT_EQ(qm::uuid_from_bytes(std::span(bytes).first(15)).error(), 15u);
    EXPECT_EQ(qm::uuid_from_bytes(bytes).error(), 17u);
    EXPECT_TRUE(qm::uuid_from_bytes(std::span(bytes).first(16)).has_value());
}

TEST(KeyValues, RoundTripEachKeyKind) {
    const uint8_t raw[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    Value blob = Value::blob(raw);
    auto uuid_id = qm::value_to_record_key(blob);
    ASSERT_TRUE(uuid_id.has_value());
    // Sixteen bytes do not fit a plain id, so the uuid is interned and its id carries the top bit.
    EXPECT_TRUE(*uuid_id & qm::INTERNED_KEY_BIT);
    EXPECT_EQ(qm::record_key_to_value(*uuid_id), blob) << "big-endian, most significant first";
    EXPECT_EQ(*qm::RecordKey::resolve(*uuid_id)->get_if<RecordKey::Uuid>(),
              (RecordKey::Uuid{(qm::u128(0x0011223344556677ULL) << 64) | 0x8899aabbccddeeffULL}));

    auto text_id = qm::value_to_record_key(Value::text("k"));
    ASSERT_TRUE(text_id.has_value());
    EXPECT_EQ(qm::record_key_to_value(*text_id), Value::text("k"));

    EXPECT_EQ(qm::value_to_record_key(Value::integer(42)), 42u);
    EXPECT_EQ(qm::record_key_to_value(42), Value::integer(42));
    // A pair has no single column value, so it turns into NULL, as an unknown id does.
    EXPECT_EQ(qm::record_key_to_value(RecordKey::pair(3, 4).intern()), Value::null());
    EXPECT_EQ(qm::record_key_to_value(0xfffffffffffffff0ULL), Value::null()) << "unknown id";

    const uint8_t short_raw[15] = {};
    // None of these can be a key. Read as unsigned, -1 would have the top bit set and fall among
    // the interned ids.
    for (const Value& v :
         {Value::integer(-1), Value::blob(short_raw), Value::null(), Value::real(1.0)}) {
        EXPECT_EQ(qm::value_to_record_key(v), std::nullopt) << v.debug();
    }

    const uint64_t ids[] = {1, *text_id};
    EXPECT_EQ(qm::key_values(ids), (std::vector<Value>{Value::integer(1), Value::text("k")}));
}

}  // namespace
