// Fuzz entry point for the step decoder: any bytes either fail with an error
// or decode to a step that the encoder writes back to the same step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qev/json.hpp"
#include "qev/json_reader.hpp"
#include "qev_script/step.hpp"

namespace {

std::expected<qev_script::Step, qev::json::ReadError> decode(std::string_view text) {
    qev::json::Reader reader(text, qev_script::request_depth_limit);
    auto step = qev_script::Step::deserialize(reader);
    if (step) {
        if (auto done = reader.finish(); !done) return std::unexpected(done.error());
    }
    return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto step = decode(text);
    if (!step) {
        (void)step.error().text();
        return 0;
    }
    // Decoded numbers are finite, so the round trip is exact.
    auto again = decode(qev::json::write(step->serialize()));
    if (!again || !(*again == *step)) std::abort();
    return 0;
}
