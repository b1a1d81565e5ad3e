// NodeId: the generational key of a node of the per-thread tree.
// A node is live while its slot holds a record of the same version; version 0
// is the null id that lookups answer for "none". Ids cross to the toolkit and
// into queued events packed into one 64-bit word, version above index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qev_core {

struct NodeId {
    uint32_t version = 0;
    uint32_t index = 0;

    // The "no parent" value a node record holds before it is attached; every
    // upward walk ends on it because its index is never a live slot.
    static constexpr NodeId no_parent() noexcept { return NodeId{1, 0xFFFFFFFFu}; }
    // An event target of all ones names the first root; the arena never makes it.
    static constexpr uint64_t first_root_target = ~uint64_t{0};

    constexpr bool is_none() const noexcept { return version == 0; }
    constexpr bool valid() const noexcept { return version != 0; }

    constexpr uint64_t pack() const noexcept {
        return (static_cast<uint64_t>(version) << 32) | index;
    }
    static constexpr NodeId unpack(uint64_t word) noexcept {
        return NodeId{static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word)};
    }

    friend constexpr bool operator==(NodeId, NodeId) = default;
    friend constexpr auto operator<=>(NodeId a, NodeId b) noexcept { return a.pack() <=> b.pack(); }
};

}  // namespace qev_core

template <>
struct std::hash<qev_core::NodeId> {
    std::size_t operator()(qev_core::NodeId id) const noexcept {
        return std::hash<uint64_t>{}(id.pack());
    }
};
