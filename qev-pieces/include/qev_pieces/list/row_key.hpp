// Row keys: the 64-bit digest by which a list or keyed switch tells its
// rows apart, SipHash-1-3 with both keys zero over the item's key value.
// Two key values with the same digest count as the same row.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qev/siphash.hpp"

namespace qev_pieces {

// An integer key: its 8 bytes, little-endian.
template <std::integral K>
uint64_t key_hash(K key) noexcept {
    qev::SipHasher13 hasher;
    hasher.write_integer(static_cast<uint64_t>(key));
    return hasher.finish();
}
// A text key: its UTF-8 bytes, then 0xFF.
inline uint64_t key_hash(std::string_view text) noexcept {
    qev::SipHasher13 hasher;
    hasher.write_text(text);
    return hasher.finish();
}
inline uint64_t key_hash(const std::string& text) noexcept {
    return key_hash(std::string_view(text));
}
// A list of texts (a row that shows them all): each text as a text key, one
// after the other, so no two lists share their bytes.
inline uint64_t key_hash(const std::vector<std::string>& texts) noexcept {
    qev::SipHasher13 hasher;
    for (const std::string& text : texts) hasher.write_text(text);
    return hasher.finish();
}
// A byte-string key: its length as 8 bytes little-endian, then its bytes.
inline uint64_t key_hash(const std::vector<uint8_t>& bytes) noexcept {
    qev::SipHasher13 hasher;
    hasher.write_byte_string(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return hasher.finish();
}

template <class K>
concept RowKeyValue = requires(const K& k) {
    { key_hash(k) } -> std::same_as<uint64_t>;
};

}  // namespace qev_pieces
