// Keys of the reactive runtime's two tables and the call sites that creating
// operations capture.
//
// `NodeKey` names a signal, trigger, memo or effect; `OwnerKey` names an owner
// scope. Both are generational: a key resolves only while its slot holds the
// record it was issued for, so a stale key is harmless to keep.
#pragma once

#include <bit>
#include <cstdint>
#include <source_location>
#include <string>

#include "qev/slot_table.hpp"

namespace qev_reactive {

struct NodeKey {
    uint32_t version = 0;
    uint32_t index = 0;

    // On the observer stack, a key of version 0 marks an untracked scope.
    constexpr bool is_untracked_marker() const noexcept { return version == 0; }
    constexpr uint64_t pack() const noexcept {
        return (static_cast<uint64_t>(version) << 32) | index;
    }
    static constexpr NodeKey unpack(uint64_t word) noexcept {
        return NodeKey{static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word)};
    }
    constexpr qev::SlotKey slot() const noexcept { return qev::SlotKey{version, index}; }
    static constexpr NodeKey from_slot(qev::SlotKey k) noexcept { return {k.version, k.index}; }
    // (One comparison of the key's two words together.)
    friend constexpr bool operator==(NodeKey a, NodeKey b) noexcept {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    }
};

struct OwnerKey {
    uint32_t version = 0;
    uint32_t index = 0;

    // The parent of root owners; never names a live owner.
    static constexpr OwnerKey null() noexcept { return OwnerKey{1, 0xFFFFFFFFu}; }
    constexpr bool is_null() const noexcept { return *this == null(); }
    constexpr uint64_t pack() const noexcept {
        return (static_cast<uint64_t>(version) << 32) | index;
    }
    static constexpr OwnerKey unpack(uint64_t word) noexcept {
        return OwnerKey{static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word)};
    }
    constexpr qev::SlotKey slot() const noexcept { return qev::SlotKey{version, index}; }
    static constexpr OwnerKey from_slot(qev::SlotKey k) noexcept { return {k.version, k.index}; }
    // (One comparison of the key's two words together.)
    friend constexpr bool operator==(OwnerKey a, OwnerKey b) noexcept {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    }
};

static_assert(sizeof(NodeKey) == sizeof(uint64_t) && sizeof(OwnerKey) == sizeof(uint64_t));

// The static source position of a call (file, line, column). Cheap to copy:
// it refers to a record the compiler keeps for the whole program.
using CallSite = std::source_location;

// "file:line:column", as messages print a call site.
std::string format_call_site(const CallSite& site);

}  // namespace qev_reactive
