// The field-name hash: the key of a field's watch key and the last touched
// key of its change entries. Note the multiplier 0x1000000001b3, which is
// not the usual 64-bit FNV prime; stored fingerprints depend on it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev_model {

inline constexpr uint64_t FIELD_HASH_OFFSET = 0xcbf29ce484222325ULL;
inline constexpr uint64_t FIELD_HASH_MULTIPLIER = 0x1000000001b3ULL;

// Folds `bytes` into `h` with the field-hash step.
constexpr uint64_t field_hash_fold(std::string_view bytes, uint64_t h) noexcept {
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= FIELD_HASH_MULTIPLIER;
    }
    return h;
}

constexpr uint64_t field_name_hash(std::string_view name) noexcept {
    return field_hash_fold(name, FIELD_HASH_OFFSET);
}

}  // namespace qev_model
