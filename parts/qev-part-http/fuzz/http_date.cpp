// HTTP dates in any of their three forms, and anything else.
#include "qev_part_http/http_date.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)qev_part_http::parse_http_date(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
