#include "qev/any_value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Pair {
    int32_t a;
    int32_t b;
    friend bool operator==(Pair, Pair) = default;
};

// Values held in place (small, trivially copyable) and on the heap keep their
// type and contents across moves, also when their bytes are all zero; a typed
// read of another type finds nothing, and a borrowed view reads the value.
template <class T>
void check_round_trip(T value) {
    SCOPED_TRACE(testing::Message() << "type of size " << sizeof(T));
    std::vector<qev::AnyValue> list;
    list.push_back(qev::AnyValue::of(value));
    for (int i = 0; i < 64; ++i) list.push_back(qev::AnyValue::of(i));  // grows: moves the first
    qev::AnyValue moved = std::move(list.front());
    EXPECT_FALSE(list.front().has_value());
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(moved.holds<T>());
    ASSERT_NE(moved.get_if<T>(), nullptr);
    EXPECT_EQ(*moved.get_if<T>(), value);
    EXPECT_EQ(moved.get_if<std::u16string>(), nullptr);
    const qev::AnyRef view = moved.ref();
    ASSERT_NE(view.get_if<T>(), nullptr);
    EXPECT_EQ(*view.get_if<T>(), value);
    qev::AnyValue assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.has_value());
    EXPECT_EQ(*std::as_const(assigned).get_if<T>(), value);
    assigned.reset();
    EXPECT_FALSE(assigned.has_value());
    EXPECT_EQ(assigned.get_if<T>(), nullptr);
}

TEST(AnyValue, HoldsSmallAndLargeValuesAcrossMoves) {
    int anchor = 0;
    check_round_trip(0);
    check_round_trip(-7);
    check_round_trip(false);
    check_round_trip(0.0);
    check_round_trip(uint64_t{0xFFFF'FFFF'FFFF'FFFFull});
    check_round_trip(&anchor);
    check_round_trip(Pair{0, 0});
    check_round_trip(Pair{3, -4});
    check_round_trip(std::string("a value longer than a small string buffer"));
    check_round_trip(std::pair<uint64_t, uint64_t>{0, 9});
}

TEST(AnyValue, HeapValueIsDestroyedOnce) {
    auto counted = std::make_shared<int>(1);
    {
        qev::AnyValue v = qev::AnyValue::of(counted);
        qev::AnyValue w = std::move(v);
        EXPECT_EQ(counted.use_count(), 2);
    }
    EXPECT_EQ(counted.use_count(), 1);
}

}  // namespace
