// The default attribute record and the packed id form are shared with the
// toolkit and the event queue, so their exact bytes matter.
#include <gtest/gtest.h>

#include "qev_core/layout/layout.hpp"
#include "qev_core/layout/node_id.hpp"

namespace {

using qev_core::LayoutAttributes;
using qev_core::NodeId;

TEST(LayoutAttributes, DefaultRecordBytes) {
    const std::array<uint8_t, 10> expected{0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(LayoutAttributes{}.bytes(), expected);
    EXPECT_EQ(LayoutAttributes::from_bytes(expected), LayoutAttributes{});
    const auto flagged = LayoutAttributes{}.with_expand_width().with_transparent();
    EXPECT_EQ(flagged.bytes()[5], 1);
    EXPECT_EQ(flagged.bytes()[8], 1);
    EXPECT_EQ(flagged.spacer, 0);
}

TEST(NodeId, PacksVersionAboveIndex) {
    constexpr NodeId id{3, 7};
    static_assert(id.pack() == 0x0000000300000007ull);
    static_assert(NodeId::unpack(0x0000000300000007ull) == id);
    EXPECT_TRUE(NodeId{}.is_none());
    EXPECT_FALSE(NodeId::no_parent().is_none());
}

}  // namespace
