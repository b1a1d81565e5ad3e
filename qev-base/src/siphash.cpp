/*
 * Computes a keyed SipHash-1-3 in steps: bytes gather into 8-byte blocks, each mixed in with one
 * round, and `finish` adds the remainder and three closing rounds. Only the key and the byte
 * sequence matter, not how `write` calls divide it.
 */
#include "qev/siphash.hpp"

#include <bit>

namespace qev {

namespace {

struct State {
    uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(uint64_t block) noexcept {
        v3 ^= block;
        round();
        v0 ^= block;
    }
};

}  // namespace

SipHasher13::SipHasher13(uint64_t key0, uint64_t key1) noexcept
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

void SipHasher13::write(std::string_view bytes) noexcept {
    State s{v0_, v1_, v2_, v3_};
    for (char c : bytes) {
        // The first byte lands lowest, so "ab" gives 0x6261.
        tail_ |= uint64_t{static_cast<unsigned char>(c)} << (8 * tail_length_);
        if (++tail_length_ == 8) {
            s.compress(tail_);
            tail_ = 0;
            tail_length_ = 0;
        }
    }
    length_ += bytes.size();
    v0_ = s.v0;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

void SipHasher13::write_integer(uint64_t value) noexcept {
    char bytes[8];
    // Fixed byte order, whatever the platform's own.
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    write(std::string_view(bytes, 8));
}

// The closing 0xFF never occurs in UTF-8, so "ab" then "c" hashes different bytes from "a" then
// "bc".
void SipHasher13::write_text(std::string_view text) noexcept {
    write(text);
    write(std::string_view("\xFF", 1));
}

// Arbitrary bytes may contain 0xFF, so the length goes first instead.
void SipHasher13::write_byte_string(std::string_view bytes) noexcept {
    write_integer(bytes.size());
    write(bytes);
}

uint64_t SipHasher13::finish() const noexcept {
    State s{v0_, v1_, v2_, v3_};
    // At most seven bytes are pending, which leaves the top byte free for the length modulo 256.
    s.compress(tail_ | (length_ << 56));
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace qev
