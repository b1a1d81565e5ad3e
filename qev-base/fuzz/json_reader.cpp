// Fuzz entry point for the JSON reader: any bytes either fail with an error
// or read to a value that the writer writes back to the same value; the pull
// reader's skipping walk agrees with whole reading.
#include "qev/json_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qev/json.hpp"
#include "qev/json_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr size_t depth_limit = 128;

    auto value = qev::json::read(text, depth_limit);

    qev::json::Reader skipping(text, depth_limit);
    const bool skipped = skipping.skip_value() && skipping.finish();
    if (skipped != value.has_value()) std::abort();

    if (!value) {
        (void)value.error().text();
        return 0;
    }
    (void)qev::json::render(*value);
    for (auto layout : {qev::json::Layout::compact, qev::json::Layout::indented}) {
        auto again = qev::json::read(qev::json::write(*value, layout), depth_limit);
        if (!again || !(*again == *value)) std::abort();
    }
    return 0;
}
