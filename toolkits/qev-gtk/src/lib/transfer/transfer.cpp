/*
 * Packs a payload into one length-prefixed byte string and unpacks it again. Encoding takes two
 * passes: the first applies the limits and adds up the exact size, the second only writes, so a
 * refused payload produces no bytes at all. Decoding moves one cursor over the input and checks
 * every count and length before it is used to read, advance or reserve. Both directions put each
 * MIME type through the same per-item rule, so what one refuses the other refuses too. Nothing is
 * kept between calls.
 */
#include "lib/transfer/transfer.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace qev_gtk {
namespace {

using qev_core::transfer::Representation;
using qev_core::transfer::TransferItem;
using qev_core::transfer::TransferPayload;

constexpr uint8_t kSignature[8] = {'Q', 'E', 'V', 'D', 'N', 'D', 0x00, 0x01};
// The 8 signature bytes plus the 4-byte item count. Encoding starts its size sum here, and
// decoding refuses shorter input before it looks at the signature.
constexpr size_t kHeaderBytes = 12;

bool mime_byte_allowed(unsigned char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("/!#$&^_.+-").find(static_cast<char>(c)) != std::string_view::npos;
}

// Shifting fixes the byte order whatever the host's own order is: 258 (0x00000102) is written as
// 02 01 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

// The MIME rules that depend on the item: not the transfer type, not a type
// an earlier representation of the item already used.
bool mime_fits_item(std::string_view mime, const std::vector<std::string_view>& seen) {
    // The comparison is byte for byte, so "text/plain" and "Text/Plain" count as two different
    // types. The views in `seen` point into the payload or the input, which must stay unchanged
    // while an item is checked.
    if (!valid_mime(mime) || mime == kTransferMime) return false;
    return std::find(seen.begin(), seen.end(), mime) == seen.end();
}

// A bounds-checked cursor over the input; every read answers false instead
// of passing the end.
struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;

    // `at` must never pass the end, or this unsigned subtraction would wrap to a huge value. Code
    // that advances `at` itself checks remaining() first.
    size_t remaining() const noexcept { return bytes.size() - at; }
    bool u32(uint32_t& v) noexcept {
        if (remaining() < 4) return false;
        const uint8_t* p = bytes.data() + at;
        // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
        // be shifted into the sign bit.
        v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        at += 4;
        return true;
    }
};

}  // namespace

bool valid_mime(std::string_view mime) noexcept {
    if (mime.size() > kTransferMaxMimeBytes) return false;
    const size_t slash = mime.find('/');
    // Refuses "plain", "/plain" and "text/"; an empty string fails here as well, having no slash.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) return false;
    if (mime.find('/', slash + 1) != std::string_view::npos) return false;
    // The slash is in the allowed set because the separator passes through this test too.
    // Parameters do not: "text/plain;charset=utf-8" fails at the semicolon.
    return std::all_of(mime.begin(), mime.end(),
                       [](char c) { return mime_byte_allowed(static_cast<unsigned char>(c)); });
}

std::optional<std::vector<uint8_t>> encode_transfer(const TransferPayload& payload) {
    const size_t n = payload.items.size();
    if (n < 1 || n > kTransferMaxItems) return std::nullopt;
    // Check everything and size the output before writing a byte.
    size_t total = kHeaderBytes;
    std::vector<std::string_view> seen;
    for (const TransferItem& item : payload.items) {
        const size_t r = item.representations.size();
        if (r < 1 || r > kTransferMaxRepresentations) return std::nullopt;
        // The item's representation count. It needs no limit check of its own, because each item
        // has at least one representation and that one's check includes these 4 bytes.
        total += 4;
        seen.clear();
        for (const Representation& rep : item.representations) {
            if (!mime_fits_item(rep.mime, seen)) return std::nullopt;
            seen.push_back(rep.mime);
            // Missing data is written as length 0, exactly like empty data, so the two cannot be
            // told apart in the encoding.
            const size_t d = rep.data ? rep.data->size() : 0;
            // total stays within the limit, so only d can overflow the sum.
            const size_t head = total + 8 + rep.mime.size();
            // Comparing d with the room left avoids a sum that could wrap: with head at
            // 67,108,860, d may be at most 4.
            if (head > kTransferMaxBytes || d > kTransferMaxBytes - head) return std::nullopt;
            total = head + d;
        }
    }
    std::vector<uint8_t> out;
    out.reserve(total);
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    put_u32(out, static_cast<uint32_t>(n));
    for (const TransferItem& item : payload.items) {
        put_u32(out, static_cast<uint32_t>(item.representations.size()));
        for (const Representation& rep : item.representations) {
            const size_t d = rep.data ? rep.data->size() : 0;
            put_u32(out, static_cast<uint32_t>(rep.mime.size()));
            put_u32(out, static_cast<uint32_t>(d));
            out.insert(out.end(), rep.mime.begin(), rep.mime.end());
            if (d > 0) out.insert(out.end(), rep.data->begin(), rep.data->end());
        }
    }
    return out;
}

std::optional<TransferPayload> decode_transfer(std::span<const uint8_t> bytes) {
    if (bytes.size() > kTransferMaxBytes || bytes.size() < kHeaderBytes) return std::nullopt;
    if (std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return std::nullopt;
    Reader in{bytes, sizeof kSignature};
    uint32_t n = 0;
    if (!in.u32(n) || n < 1 || n > kTransferMaxItems) return std::nullopt;
    TransferPayload payload;
    // n is already known to be at most 256, so a forged count cannot cause a large reservation.
    payload.items.reserve(n);
    std::vector<std::string_view> seen;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r = 0;
        if (!in.u32(r) || r < 1 || r > kTransferMaxRepresentations) return std::nullopt;
        TransferItem item;
        item.representations.reserve(r);
        seen.clear();
        for (uint32_t j = 0; j < r; ++j) {
            uint32_t m = 0;
            uint32_t d = 0;
            if (!in.u32(m) || !in.u32(d)) return std::nullopt;
            if (m > kTransferMaxMimeBytes || in.remaining() < m) return std::nullopt;
            // valid_mime admits ASCII only, which is valid UTF-8.
            const std::string_view mime(reinterpret_cast<const char*>(bytes.data() + in.at), m);
            if (!mime_fits_item(mime, seen)) return std::nullopt;
            seen.push_back(mime);
            in.at += m;
            // Checked only after the cursor has passed the MIME bytes, so what remains is what the
            // data may use. With d = 0 the pointer may sit at the very end, which is a valid empty
            // range.
            if (in.remaining() < d) return std::nullopt;
            const uint8_t* data = bytes.data() + in.at;
            item.representations.push_back(Representation{
                std::string(mime),
                qev_core::transfer::make_bytes(std::vector<uint8_t>(data, data + d))});
            in.at += d;
        }
        payload.items.push_back(std::move(item));
    }
    if (in.remaining() != 0) return std::nullopt;
    return payload;
}

}  // namespace qev_gtk
