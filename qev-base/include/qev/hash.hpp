// FNV-1a, 64-bit: a small stable hash for fingerprints and keys that are
// stored or compared across runs.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev {

inline constexpr uint64_t fnv1a64_offset = 0xcbf29ce484222325ULL;
inline constexpr uint64_t fnv1a64_prime = 0x100000001b3ULL;

constexpr uint64_t fnv1a64(std::string_view bytes, uint64_t h = fnv1a64_offset) noexcept {
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= fnv1a64_prime;
    }
    return h;
}

}  // namespace qev
