// SipHash-1-3 digests of row keys and the keyed reference vector, fed whole
// and in pieces.
#include <gtest/gtest.h>

#include <string>

#include "qev/siphash.hpp"

namespace {

using qev::SipHasher13;

TEST(SipHash13, RowKeyFeeds) {
    struct Case {
        const char* name;
        // A captureless lambda converts to this plain function pointer, so each row carries its
        // own way of feeding the hasher.
        void (*feed)(SipHasher13&);
        uint64_t expected;
    } cases[] = {
        {"text a", [](SipHasher13& h) { h.write_text("a"); }, 0x719b50b9a4f0e9f3ULL},
        {"text b", [](SipHasher13& h) { h.write_text("b"); }, 0xebd3e4fd8943240aULL},
        {"integer 1", [](SipHasher13& h) { h.write_integer(1); }, 0x1e9f734161d62dd9ULL},
        {"bytes ab", [](SipHasher13& h) { h.write_byte_string("ab"); }, 0x0bf88e36041742d0ULL},
    };
    for (const auto& c : cases) {
        SipHasher13 h;
        c.feed(h);
        EXPECT_EQ(h.finish(), c.expected) << c.name;
    }
    // The same bytes written raw, one at a time.
    SipHasher13 raw;
    raw.write("a");
    // Together with the "a" before it this feeds 61 FF, and the digest equals the "text a" row:
    // write_text ends the text with an FF byte, which never occurs in UTF-8.
    raw.write("\xFF");
    EXPECT_EQ(raw.finish(), 0x719b50b9a4f0e9f3ULL);
}

TEST(SipHash13, KeyedVectorAndIncrementalFeeding) {
    const uint64_t key0 = 0x0706050403020100ULL;
    const uint64_t key1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(SipHasher13(key0, key1).finish(), 0xabac0158050fc4dcULL);

    std::string message;
    // Forty bytes make five full 8-byte blocks, so the lengths 0 to 40 leave each possible tail of
    // 0 to 7 bytes. The first byte is zero, hence the length-carrying string and views.
    for (int i = 0; i < 40; ++i) message.push_back(static_cast<char>(i));
    for (size_t length = 0; length <= message.size(); ++length) {
        SipHasher13 whole(key0, key1);
        whole.write(std::string_view(message).substr(0, length));
        SipHasher13 pieces(key0, key1);
        for (size_t i = 0; i < length; ++i) pieces.write(message.substr(i, 1));
        EXPECT_EQ(pieces.finish(), whole.finish()) << length;
    }
}

}  // namespace
