// Fuzz entry point for the font naming-table reader: any bytes give names or
// none, never a read outside the data; a name found is valid UTF-8 without
// surrounding white space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qev/utf8.hpp"
#include "qev_spec/font_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto names = qev_spec::assets::read_font_names(std::span<const uint8_t>(data, size));
    if (!names) return 0;
    if (!qev::utf8::is_valid(names->family)) std::abort();
    if (names->postscript_name && !qev::utf8::is_valid(*names->postscript_name)) std::abort();
    if (!names->family.empty() && (names->family.front() == ' ' || names->family.back() == ' '))
        std::abort();
    return 0;
}
