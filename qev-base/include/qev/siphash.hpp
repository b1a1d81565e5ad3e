// SipHash-1-3 with two 64-bit keys, fed incrementally: the 64-bit digest of
// list row keys. One compression round per 8-byte block, three finalisation
// rounds, 64-bit output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qev {

class SipHasher13 {
  public:
    explicit SipHasher13(uint64_t key0 = 0, uint64_t key1 = 0) noexcept;

    // Raw bytes, appended to the message.
    void write(std::string_view bytes) noexcept;

    // The typed feeds of key values:
    // an integer: its 8 bytes, little-endian;
    void write_integer(uint64_t value) noexcept;
    // a text: its UTF-8 bytes, then the single byte 0xFF;
    void write_text(std::string_view text) noexcept;
    // a byte string: its length as 8 bytes little-endian, then its bytes.
    void write_byte_string(std::string_view bytes) noexcept;

    // The digest of everything written so far; the hasher is left as it was.
    uint64_t finish() const noexcept;

  private:
    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;       // pending bytes, little-endian
    size_t tail_length_ = 0;  // 0 to 7
    uint64_t length_ = 0;     // bytes written, modulo 2^64
};

}  // namespace qev
