// The byte layout in which a `TransferPayload` travels between pieces as
// "application/vnd.qev.transfer".
//
// Layout (integers unsigned 32-bit little-endian, no padding):
//   "QEVDND" 0x00 0x01 | item count N (1..256) | N items
//   item:           representation count R (1..32) | R representations
//   representation: MIME length m (<= 255) | data length d | m MIME bytes | d data bytes
// Nothing follows the last representation.
//
// Contract
// 1. A payload is encodable when it has 1..256 items of 1..32
//    representations each, every MIME type passes `valid_mime`, none is the
//    transfer type itself, no item repeats a type, and the whole encoding
//    fits in kTransferMaxBytes. Anything else encodes to none.
// 2. The decoder reads outside bytes: it checks every length against what
//    remains, refuses counts out of range, oversized or trailing input, and
//    the same MIME rules as the encoder; it answers none or a whole payload,
//    never a partial one.
// 3. Neither function touches backend state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qev_core/transfer/transfer.hpp"

namespace qev_gtk {

inline constexpr std::string_view kTransferMime = "application/vnd.qev.transfer";
inline constexpr size_t kTransferMaxBytes = 67'108'864;
inline constexpr size_t kTransferMaxItems = 256;
inline constexpr size_t kTransferMaxRepresentations = 32;
inline constexpr size_t kTransferMaxMimeBytes = 255;

// At most 255 bytes, exactly one "/" with a byte on each side, and only
// ASCII letters, digits and "/!#$&^_.+-".
bool valid_mime(std::string_view mime) noexcept;

std::optional<std::vector<uint8_t>> encode_transfer(
    const qev_core::transfer::TransferPayload& payload);

std::optional<qev_core::transfer::TransferPayload> decode_transfer(std::span<const uint8_t> bytes);

}  // namespace qev_gtk
