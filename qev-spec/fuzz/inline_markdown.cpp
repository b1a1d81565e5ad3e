// Inline markdown of labels: any text parses, the plain text is never longer
// than the input, and the runs are sorted, disjoint, non-empty and within
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qev_spec/markdown.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto parsed = qev_spec::markdown::parse_inline(input);
    if (parsed.text.size() > input.size()) std::abort();
    size_t previous_end = 0;
    for (const auto& run : parsed.runs) {
        if (run.start >= run.end || run.start < previous_end || run.end > parsed.text.size()) {
            std::abort();
        }
        previous_end = run.end;
    }
    return 0;
}
