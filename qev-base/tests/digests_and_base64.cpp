// Digests against published vectors, fed whole and in pieces, and base64
// round trips with strict refusal of malformed text.
#include <gtest/gtest.h>

#include <string>

#include "qev/base64.hpp"
#include "qev/digest.hpp"

namespace {

using qev::DigestAlgorithm;

TEST(Digests, KnownVectorsWholeAndInPieces) {
    // The long input makes the digest run over many blocks in one call. It goes through the
    // whole-text path only.
    const std::string million_a(1'000'000, 'a');
    struct Case {
        DigestAlgorithm algorithm;
        std::string input;
        const char* hex;
    } cases[] = {
        {DigestAlgorithm::sha256, "",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {DigestAlgorithm::sha256, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestAlgorithm::sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {DigestAlgorithm::sha256, million_a,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {DigestAlgorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {DigestAlgorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestAlgorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(qev::digest_hex(c.algorithm, c.input), c.hex);
        if (c.input.size() > 1000) continue;
        qev::Digest pieces(c.algorithm);
        // One byte per call makes the state carry partly filled blocks between updates. The
        // 56-byte input matters here: with its padding and length field it no longer fits one
        // 64-byte block, so finishing needs a second.
        for (char byte : c.input) pieces.update(std::string(1, byte));
        EXPECT_EQ(pieces.finish_hex(), c.hex);
    }
}

TEST(Digests, FinishingLeavesTheStateOpen) {
    qev::Digest d(DigestAlgorithm::sha256);
    d.update("ab");
    EXPECT_EQ(d.finish().size(), 32u);
    // Had finish closed or padded the running state, adding c would not give the digest of abc.
    d.update("c");
    EXPECT_EQ(d.finish_hex(), qev::digest_hex(DigestAlgorithm::sha256, "abc"));
    EXPECT_EQ(qev::digest(DigestAlgorithm::md5, "abc").size(), 16u);
}

TEST(Base64, RoundTripsEveryLengthUpTo64) {
    std::string bytes;
    for (size_t length = 0; length <= 64; ++length) {
        const std::string text = qev::base64_encode(bytes);
        // Each started group of three bytes becomes four characters: 1 and 3 bytes give 4, 4 bytes
        // give 8.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(qev::base64_decode(text), bytes) << text;
        // The byte is added after the checks, so at the top of the loop bytes holds exactly length
        // bytes. The values start at 200, 237 and then 18, since 274 wraps at 256, which covers
        // bytes above the ASCII range.
        bytes.push_back(static_cast<char>(length * 37 + 200));
    }
    EXPECT_EQ(qev::base64_encode("user:pass word"), "dXNlcjpwYXNzIHdvcmQ=");
}

TEST(Base64, RefusesMalformedText) {
    // The last two entries have correct padding but non-zero leftover bits: R is 17, whose low
    // four bits are 0001, while the Q in QQ== is 16 and leaves zeros. Accepting both would give
    // one byte string two spellings.
    for (const char* bad : {"A", "AB", "ABC", "A===", "AB=C", "=ABC", "AB==CDEF", "ABC==", "AB*D",
                            "AB D", "AB\nD", "QR==", "QUJ="}) {
        EXPECT_EQ(qev::base64_decode(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(qev::base64_decode("QQ=="), "A");
    EXPECT_EQ(qev::base64_decode("QUI="), "AB");
}

}  // namespace
