/*
 * Doubles are cast to integers with clamping and turned to text and back, with edge values in a
 * table and exact expected strings. One test switches the process to a comma-decimal locale to
 * show that the number text does not follow it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qev/numbers.hpp"

namespace {

// NaN becomes 0, values out of range stop at the nearest limit, and the rest lose their fraction
// toward zero: 255.9 fits uint8_t as 255, while 256.0 is clamped to 255.
TEST(SaturatingCast, TableOfEdges) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int64_t out64;
        int32_t out32;
        uint8_t out8;
    } cases[] = {
        {std::nan(""), 0, 0, 0},
        {inf, INT64_MAX, INT32_MAX, 255},
        {-inf, INT64_MIN, INT32_MIN, 0},
        {9.3e18, INT64_MAX, INT32_MAX, 255},
        {-1.5, -1, -1, 0},
        {2.9, 2, 2, 2},
        {255.9, 255, 255, 255},
        {256.0, 256, 256, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qev::saturating_cast<int64_t>(c.in), c.out64) << c.in;
        EXPECT_EQ(qev::saturating_cast<int32_t>(c.in), c.out32) << c.in;
        EXPECT_EQ(qev::saturating_cast<uint8_t>(c.in), c.out8) << c.in;
    }
    // This double is exactly 2 to the power 64, one past the largest uint64_t, where a plain cast
    // would be undefined.
    EXPECT_EQ(qev::saturating_cast<uint64_t>(1.8446744073709552e19), UINT64_MAX);
}

TEST(NumberText, ShortestRoundTrip) {
    EXPECT_EQ(qev::format_number(0.5), "0.5");
    EXPECT_EQ(qev::format_number(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(qev::format_number(3.0), "3");
    EXPECT_EQ(qev::format_number(-0.0), "-0");
    EXPECT_EQ(qev::format_number(std::nan("")), "NaN");
    EXPECT_EQ(qev::parse_double("0.30000000000000004"), 0.1 + 0.2);
    // The whole text has to be a number, so trailing characters give no value instead of 1.5.
    EXPECT_FALSE(qev::parse_double("1.5x").has_value());
    EXPECT_FALSE(qev::parse_double("").has_value());
    EXPECT_EQ(qev::parse_int64("-42"), -42);
    EXPECT_FALSE(qev::parse_uint64("-1").has_value());
}

TEST(NumberText, IgnoresACommaDecimalCLocale) {
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (set == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps.sh adds it)";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0,5");                   // the C library follows the locale...
    EXPECT_EQ(qev::format_number(0.5), "0.5");  // ...our number text does not
    EXPECT_EQ(qev::parse_double("0.5"), 0.5);
    // The checks above do not return on failure, so this line is reached and later tests get the C
    // locale back.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
