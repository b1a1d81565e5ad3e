/*
 * Trims white space by decoding whole UTF-8 characters from either end, so the result never starts
 * or ends inside one that it kept.
 */
#include "context/text.hpp"

#include <unicode/uchar.h>

#include "qev/utf8.hpp"

namespace qevapp {

namespace {
bool is_space_at(std::string_view text, size_t pos, size_t& len) {
    // Bytes that do not decode count as no space, so trimming stops at them.
    auto c = qev::utf8::decode_at(text, pos, &len);
    return c && u_isUWhiteSpace(static_cast<UChar32>(*c));
}
}  // namespace

std::string_view trim_space(std::string_view text) {
    size_t begin = 0;
    size_t len = 0;
    while (begin < text.size() && is_space_at(text, begin, len)) begin += len;
    size_t end = text.size();
    while (end > begin) {
        // Steps back to the character's first byte: U+3000 takes three bytes, so start ends at end
        // - 3.
        size_t start = end - 1;
        while (start > begin && !qev::utf8::is_char_boundary(text, start)) --start;
        if (!is_space_at(text, start, len)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace qevapp
