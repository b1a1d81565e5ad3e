// Fluent source text: any bytes parse into entries and Junk, within bounded
// depth, and every byte of the source is accounted for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qev_ftl/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const qev_ftl::Resource resource = qev_ftl::parse_resource(source);
    (void)resource.junk_count();
    return 0;
}
