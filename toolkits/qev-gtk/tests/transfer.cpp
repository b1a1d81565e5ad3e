// The transfer payload's byte layout: round trips, limits and refusals of
// malformed input.
#include "lib/transfer/transfer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qev_core::transfer::make_bytes;
using qev_core::transfer::Representation;
using qev_core::transfer::TransferItem;
using qev_core::transfer::TransferPayload;
using qev_gtk::decode_transfer;
using qev_gtk::encode_transfer;

// Checks encode_transfer and decode_transfer against each other and against byte strings written
// by hand. rep and one build payloads for the encoder, while header and put_u32 write the wire
// form without it, so a mistake made the same way in both directions still shows up in the
// byte-for-byte comparison. Many refusal cases start from an input that is accepted and change one
// thing. A refusal is a result that tests false, so each success is asserted before its value is
// read.
Representation rep(std::string mime, std::string data = {}) {
    return Representation{std::move(mime),
                          make_bytes(std::vector<uint8_t>(data.begin(), data.end()))};
}

TransferPayload one(std::vector<Representation> reps) {
    return TransferPayload{{TransferItem{std::move(reps)}}};
}

// Low byte first: 257 becomes 01 01 00 00. Tests that patch a single byte of a count depend on
// this order.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Twelve bytes: eight fixed ones, with the version at index 7, then the item count at indexes 8 to
// 11. No items are written, so the caller appends as many as it announced if the result is to
// decode.
std::vector<uint8_t> header(uint32_t items) {
    std::vector<uint8_t> out{'Q', 'E', 'V', 'D', 'N', 'D', 0, 1};
    put_u32(out, items);
    return out;
}

}  // namespace

TEST(GtkTransfer, MimeCheck) {
    struct Case {
        std::string mime;
        bool valid;
    };
    // A valid type has exactly one slash with text on both sides, and upper case is accepted. The
    // length limit counts the whole string: "t/" plus 253 characters is 255 bytes and passes, one
    // more fails.
    const std::vector<Case> cases = {
        {"text/plain", true},
        {"a/b", true},
        {"Application/X-Thing+json.v1!#$&^_-", true},
        {"text/plain;charset=utf-8", false},
        {"text", false},
        {"/plain", false},
        {"text/", false},
        {"text/plain/x", false},
        {"text/pl ain", false},
        {"text/pl\xc3\xa9", false},
        {"", false},
        {"t/" + std::string(253, 'x'), true},   // 255 bytes
        {"t/" + std::string(254, 'x'), false},  // 256 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(qev_gtk::valid_mime(c.mime), c.valid) << c.mime;
}

TEST(GtkTransfer, RoundTripKeepsItemsTypesBytesAndOrder) {
    // The explicit length is needed because the leading zero byte would otherwise end the literal
    // and leave an empty string.
    std::string binary("\0\xff\x01zz", 5);
    TransferPayload payload{{
        TransferItem{{rep("text/uri-list", "https://example.invalid/a\r\n"), rep("text/plain", "a"),
                      rep("application/octet-stream", binary)}},
        TransferItem{{rep("text/plain", "second"), rep("image/png")}},
    }};
    auto bytes = encode_transfer(payload);
    ASSERT_TRUE(bytes);
    auto back = decode_transfer(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, payload);
    EXPECT_EQ(back->items[0].representations[2].data->size(), 5u);

    // The smallest encoding, byte for byte.
    auto smallest = encode_transfer(one({rep("a/b")}));
    ASSERT_TRUE(smallest);
    std::vector<uint8_t> expected = header(1);
    // One representation, a type of 3 bytes and no data. Both lengths come before the type's
    // bytes, so a reader knows the full extent before it touches either.
    put_u32(expected, 1);
    put_u32(expected, 3);
    put_u32(expected, 0);
    expected.insert(expected.end(), {'a', '/', 'b'});
    EXPECT_EQ(*smallest, expected);
    EXPECT_EQ(smallest->size(), 27u);
}

TEST(GtkTransfer, EncoderRefusesPayloadsThatBreakARule) {
    TransferPayload many;
    // Every item holds the same type, so the item count is the one rule broken. Dropping the last
    // item gives 256, the largest count accepted.
    for (int i = 0; i < 257; ++i) many.items.push_back(TransferItem{{rep("a/b")}});
    TransferPayload most = many;
    most.items.pop_back();
    EXPECT_TRUE(encode_transfer(most));

    std::vector<Representation> wide;
    // The number makes each type distinct ("a/b0" to "a/b32"); equal types would be refused as
    // repeats and hide the limit of 32.
    for (int i = 0; i < 33; ++i) wide.push_back(rep("a/b" + std::to_string(i)));
    std::vector<Representation> widest(wide.begin(), wide.end() - 1);
    EXPECT_TRUE(encode_transfer(one(widest)));

    // Types must be unique within one item, not across the payload.
    TransferPayload same_type_two_items{
        {TransferItem{{rep("text/plain")}}, TransferItem{{rep("text/plain")}}}};
    EXPECT_TRUE(encode_transfer(same_type_two_items));

    const std::vector<std::pair<const char*, TransferPayload>> refused = {
        {"no items", TransferPayload{}},
        {"257 items", many},
        {"item without representations", TransferPayload{{TransferItem{}}}},
        {"33 representations", one(wide)},
        {"bad type", one({rep("text")})},
        {"transfer type", one({rep("application/vnd.qev.transfer")})},
        {"repeated type", one({rep("text/plain", "a"), rep("text/plain", "b")})},
    };
    for (const auto& [what, payload] : refused) EXPECT_FALSE(encode_transfer(payload)) << what;
}

TEST(GtkTransfer, SizeLimitIsExact) {
    // Header 12 + count 4 + lengths 8 + "a/b" 3.
    const size_t overhead = 27;
    // With 27 bytes of overhead the encoding comes to exactly kTransferMaxBytes, the last size
    // accepted.
    std::vector<uint8_t> data(qev_gtk::kTransferMaxBytes - overhead, 0x5a);
    auto fits = encode_transfer(one({Representation{"a/b", make_bytes(data)}}));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), qev_gtk::kTransferMaxBytes);
    EXPECT_TRUE(decode_transfer(*fits));

    // One more data byte moves the encoding one past the limit.
    data.push_back(0);
    EXPECT_FALSE(encode_transfer(one({Representation{"a/b", make_bytes(std::move(data))}})));
    fits->push_back(0);
    EXPECT_FALSE(decode_transfer(*fits));  // too long before anything is parsed
}

TEST(GtkTransfer, DecoderRefusesMalformedInput) {
    const std::vector<uint8_t> valid = *encode_transfer(one({rep("text/plain", "hi")}));

    // One representation with the given lengths and bytes after them.
    const auto with_rep = [](uint32_t items, uint32_t reps, uint32_t m, uint32_t d,
                             std::string rest) {
        // The counts and lengths are written as given and need not match rest, so a case can claim
        // 0xffffffff bytes of data and supply three.
        std::vector<uint8_t> out = header(items);
        put_u32(out, reps);
        put_u32(out, m);
        put_u32(out, d);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    std::vector<uint8_t> trailing = valid;
    trailing.push_back(0);
    std::vector<uint8_t> short_by_one(valid.begin(), valid.end() - 1);
    std::vector<uint8_t> bad_signature = valid;
    bad_signature[0] = 'q';
    std::vector<uint8_t> bad_version = valid;
    bad_version[7] = 2;
    std::vector<uint8_t> two_items_one_given = valid;
    // Index 8 is the low byte of the item count, so the input now announces two items and ends
    // after the first.
    two_items_one_given[8] = 2;
    std::vector<uint8_t> repeated = header(1);
    // Well formed in every count and length; the second "a/b" in the same item is the sole reason
    // to refuse it.
    put_u32(repeated, 2);
    for (int i = 0; i < 2; ++i) {
        put_u32(repeated, 3);
        put_u32(repeated, 0);
        repeated.insert(repeated.end(), {'a', '/', 'b'});
    }

    // The cut points follow the layout: 11 bytes is one short of the header, and 20 is header 12 +
    // count 4 + type length 4, which leaves the data length missing.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"header only, short", std::vector<uint8_t>(valid.begin(), valid.begin() + 11)},
        {"trailing byte", trailing},
        {"short by one", short_by_one},
        {"signature", bad_signature},
        {"version byte", bad_version},
        {"zero items", header(0)},
        {"257 items", header(257)},
        {"item count beyond the input", two_items_one_given},
        {"no representation count", header(1)},
        {"zero representations", with_rep(1, 0, 0, 0, "")},
        {"33 representations", with_rep(1, 33, 3, 0, "a/b")},
        {"lengths cut", std::vector<uint8_t>(valid.begin(), valid.begin() + 20)},
        {"mime length over 255", with_rep(1, 1, 256, 0, "t/" + std::string(254, 'x'))},
        {"mime length beyond the input", with_rep(1, 1, 0xffffffffu, 0, "a/b")},
        {"data length beyond the input", with_rep(1, 1, 3, 0xffffffffu, "a/bxyz")},
        {"bad mime", with_rep(1, 1, 4, 0, "text")},
        {"non-ascii mime", with_rep(1, 1, 4, 0, "a/\xc3\xa9")},
        {"transfer type inside", with_rep(1, 1, 28, 0, "application/vnd.qev.transfer")},
        {"repeated type in one item", repeated},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(decode_transfer(bytes)) << what;
}
