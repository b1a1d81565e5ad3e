// URLs and reference resolution: the first line is parsed as a URL and the
// rest, parsed on its own too, is resolved against it; the whole input is
// also percent-decoded.
#include "qev_part_http/url.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = std::min(input.find('\n'), input.size());
    const std::string_view base_text = input.substr(0, newline);
    const std::string_view reference = input.substr(std::min(newline + 1, input.size()));
    (void)qev_part_http::percent_decode(input);
    const auto base = qev_part_http::parse_url(base_text);
    (void)qev_part_http::parse_url(reference);
    if (base) (void)qev_part_http::resolve_url(*base, reference);
    return 0;
}
