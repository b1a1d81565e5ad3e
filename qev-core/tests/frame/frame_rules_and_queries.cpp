// Measure keys, the frame tolerance, mirroring, and the
// backend's fixed platform answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qev_core/frame/frame_rules.hpp"
#include "qev_core/frame/platform_queries.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::frame;

// The key for a proposal without a usable limit: none given, infinite, or too large to count in
// tenths.
constexpr uint64_t all_ones = std::numeric_limits<uint64_t>::max();

TEST(MeasureKey, QuantisesToTenths) {
    struct Case {
        std::optional<double> d;
        uint64_t key;
    };
    // The key is the proposal times ten, rounded: 99.96 gives 999.6 and 100.04 gives 1000.4, both
    // 1000, while 100.06 gives 1000.6 and so 1001. Negative numbers and NaN become 0.
    const Case cases[] = {
        {99.96, 1000},
        {100.04, 1000},
        {100.06, 1001},
        {0.05, 1},  // half rounds away
        {0.04, 0},
        {-3.0, 0},
        {NAN, 0},
        {std::nullopt, all_ones},
        {INFINITY, all_ones},
        {1e30, all_ones},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(measure_key(k.d), k.key) << (k.d ? *k.d : -1);
    }
}

TEST(FrameDiffers, OnlyBeyondAQuarterPoint) {
    const Rect base{10, 10, 100, 50};
    EXPECT_TRUE(frame_differs(std::nullopt, base));
    EXPECT_FALSE(frame_differs(base, base));
    // A difference of exactly 0.25 still counts as the same frame; 0.26 does not. Position and
    // size are both compared, and a missing earlier frame differs from any frame.
    EXPECT_FALSE(frame_differs(base, Rect{10.25, 10, 100, 50}));
    EXPECT_TRUE(frame_differs(base, Rect{10.26, 10, 100, 50}));
    EXPECT_TRUE(frame_differs(base, Rect{10, 10, 100, 49.7}));
}

TEST(Mirroring, WithinTheContainerWidth) {
    // The new left edge is 100 - 10 - 20 = 70; the vertical position and the size stay.
    EXPECT_EQ(mirrored(Rect{10, 5, 20, 8}, 100), (Rect{70, 5, 20, 8}));
}

TEST(PlatformQueries, CapabilitiesAndPhases) {
    EXPECT_EQ(capability(0), tree::Capability::Available);
    EXPECT_EQ(capability(6), tree::Capability::Unavailable);
    EXPECT_EQ(capability(33), tree::Capability::DrivenByToolkit);
    EXPECT_EQ(capability(46), tree::Capability::Available);
    EXPECT_EQ(capability(47), tree::Capability::Unavailable);
    EXPECT_EQ(capability(255), tree::Capability::Unavailable);
    int driven = 0;
    // Runs through every code a byte can hold, so the count proves that 33 is the sole one driven
    // by the toolkit.
    for (int i = 0; i < 256; ++i)
        driven += capability(static_cast<uint8_t>(i)) == tree::Capability::DrivenByToolkit;
    EXPECT_EQ(driven, 1);
    for (int phase = 0; phase < 256; ++phase) {
        // Phases 4, 5 and 6 are the unsupported ones; numbers above them count as supported.
        EXPECT_EQ(lifecycle_supported(static_cast<uint8_t>(phase)), phase < 4 || phase > 6)
            << phase;
    }
}

}  // namespace
