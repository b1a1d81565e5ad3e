// The preferences file's text: any bytes parse, and the entries read back
// unchanged after being written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "prefs_file.hpp"

using namespace qev_part_prefs::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PrefsMap map = parse_prefs(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parse_prefs(format_prefs(map)) != map) std::abort();
    return 0;
}
