// Transfer payloads dropped from outside: any bytes decode or are refused,
// and a decoded payload encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "lib/transfer/transfer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto payload = qev_gtk::decode_transfer(std::span<const uint8_t>(data, size));
    if (!payload) return 0;
    const auto encoded = qev_gtk::encode_transfer(*payload);
    if (!encoded || *encoded != std::vector<uint8_t>(data, data + size)) std::abort();
    return 0;
}
