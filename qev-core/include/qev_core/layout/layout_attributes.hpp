// LayoutAttributes: the 10-byte per-node record fixed when a node is mounted.
// Bytes 0-4 are hints that the node store keeps and merges (an optional byte as
// presence + value, two optional bytes with 255 for unset, a flag that can only
// be set); bytes 5-8 are the flags the layouts read; byte 9 stays zero.
// The default record (roots, row cells, and what a node that is not live
// answers) is 00 00 FF FF 00 00 00 00 00 00.
#pragma once

#include <array>
#include <cstdint>

namespace qev_core {

struct LayoutAttributes {
    uint8_t hint_present = 0;   // byte 0
    uint8_t hint_value = 0;     // byte 1
    uint8_t hint_a = 0xFF;      // byte 2, 255 = unset
    uint8_t hint_b = 0xFF;      // byte 3, 255 = unset
    uint8_t sticky_flag = 0;    // byte 4, set once, never cleared
    uint8_t expand_width = 0;   // byte 5: flexible along a row, stretches in a column
    uint8_t expand_height = 0;  // byte 6: flexible along a column, stretches in a row
    uint8_t spacer = 0;         // byte 7: takes a share of a stack's free space
    uint8_t transparent = 0;    // byte 8: stacks and grids lay out its children instead
    uint8_t reserved = 0;       // byte 9

    std::array<uint8_t, 10> bytes() const noexcept {
        return {hint_present, hint_value,    hint_a, hint_b,      sticky_flag,
                expand_width, expand_height, spacer, transparent, reserved};
    }
    static LayoutAttributes from_bytes(const std::array<uint8_t, 10>& b) noexcept {
        return LayoutAttributes{b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]};
    }

    // Builders for the common mounts; each answers a copy with one flag set.
    LayoutAttributes with_expand_width() const noexcept {
        LayoutAttributes a = *this;
        a.expand_width = 1;
        return a;
    }
    LayoutAttributes with_expand_height() const noexcept {
        LayoutAttributes a = *this;
        a.expand_height = 1;
        return a;
    }
    LayoutAttributes with_spacer() const noexcept {
        LayoutAttributes a = *this;
        a.spacer = 1;
        return a;
    }
    LayoutAttributes with_transparent() const noexcept {
        LayoutAttributes a = *this;
        a.transparent = 1;
        return a;
    }

    friend constexpr bool operator==(const LayoutAttributes&, const LayoutAttributes&) = default;
};

static_assert(sizeof(LayoutAttributes) == 10);

}  // namespace qev_core
