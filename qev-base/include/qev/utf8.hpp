// UTF-8 helpers: validation, boundaries and lossy decoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qev::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid(std::string_view bytes) noexcept;

// Replaces every ill-formed sequence with U+FFFD (one per maximal subpart).
std::string decode_lossy(std::string_view bytes);

// True when `pos` is 0, the size, or the start of a character.
bool is_char_boundary(std::string_view text, size_t pos) noexcept;

// The longest prefix of at most `max_bytes` bytes that ends at a character
// boundary: the whole text when it fits. Bounds text from outside without
// splitting a character.
std::string_view bounded_prefix(std::string_view text, size_t max_bytes) noexcept;

// Appends the UTF-8 form of a scalar value; false for surrogates and values
// above U+10FFFF (nothing appended).
bool append_code_point(std::string& out, char32_t cp);

// Decodes the character at `pos`; nothing when ill-formed. `len` gets its length.
std::optional<char32_t> decode_at(std::string_view text, size_t pos, size_t* len) noexcept;

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// The text without leading and trailing white space (as `is_white_space`).
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace qev::utf8
