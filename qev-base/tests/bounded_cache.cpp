#include "qev/bounded_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BoundedCache, KeepsWhatWasUsedLatelyAndNoMoreThanTwiceItsCapacity) {
    qev::BoundedCache<int, std::string> cache(4);
    for (int i = 0; i < 4; ++i) cache.put(i, std::to_string(i));
    // Used again: 0 moves to the recent generation when the next one starts.
    for (int i = 4; i < 8; ++i) {
        ASSERT_NE(cache.find(0), nullptr);
        cache.put(i, std::to_string(i));
    }
    EXPECT_EQ(*cache.find(0), "0");
    EXPECT_EQ(cache.find(1), nullptr);  // not used since two generations
    for (int i = 0; i < 10'000; ++i) cache.put(100 + i, "x");
    EXPECT_LE(cache.size(), 8u);
    EXPECT_NE(cache.find(100 + 9'999), nullptr);
}

TEST(BoundedCache, PutReplacesTheValueOfAKeptKey) {
    qev::BoundedCache<std::string, int> cache(2);
    cache.put("a", 1);
    cache.put("a", 2);
    EXPECT_EQ(*cache.find("a"), 2);
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
