/*
 * Validates, decodes and encodes UTF-8, and trims or shortens text at character boundaries.
 * Validation, lossy decoding and `decode_at` all go through `scan`, so they agree on what is
 * malformed. The trimmed and shortened results are views into the caller's text and live no longer
 * than it does.
 */
#include "qev/utf8.hpp"

namespace qev::utf8 {

namespace {
// Length of the maximal well-formed prefix starting at pos (0 when the lead
// byte itself is invalid), following the Unicode "maximal subpart" rule.
// Sets *complete when the sequence is whole.
size_t scan(std::string_view s, size_t pos, bool* complete, char32_t* cp) noexcept {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(pos);
    *complete = false;
    if (c < 0x80) {
        *complete = true;
        *cp = c;
        return 1;
    }
    size_t need;
    // These bounds apply to the second byte only. They shut out overlong forms after E0 and F0,
    // surrogates after ED, and values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t v;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        v = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        v = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    size_t i = 1;
    for (; i <= need; ++i) {
        // Text that ends early returns the bytes matched so far, with `*complete` still false: E2
        // 82 at the end gives 2.
        if (pos + i >= s.size()) return i;
        unsigned char t = b(pos + i);
        unsigned char l = (i == 1) ? lo : 0x80, h = (i == 1) ? hi : 0xBF;
        if (t < l || t > h) return i;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        v = (v << 6) | (t & 0x3F);
    }
    *complete = true;
    *cp = v;
    return need + 1;
}
}  // namespace

bool is_valid(std::string_view bytes) noexcept {
    size_t pos = 0;
    while (pos < bytes.size()) {
        bool ok;
        char32_t cp;
        size_t n = scan(bytes, pos, &ok, &cp);
        if (!ok) return false;
        pos += n;
    }
    return true;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        bool ok;
        char32_t cp;
        size_t n = scan(bytes, pos, &ok, &cp);
        if (ok) {
            out.append(bytes.substr(pos, n));
            pos += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // An invalid lead byte has length 0, and skipping at least one byte keeps the loop
            // moving. E2 82 41 yields one replacement character, then "A".
            pos += (n == 0 ? 1 : n);
        }
    }
    return out;
}

// The end of the text counts as a boundary; positions beyond it do not.
bool is_char_boundary(std::string_view text, size_t pos) noexcept {
    if (pos == 0 || pos == text.size()) return true;
    if (pos > text.size()) return false;
    return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

std::string_view bounded_prefix(std::string_view text, size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    // A character is at most four bytes: past three continuation bytes the
    // text is not UTF-8 there, and the cut stays at the bound.
    size_t end = max_bytes;
    // Backs up to the start of the character that the bound would split. For 61 E2 82 AC with a
    // bound of 3, the end moves from 3 to 1 and only the first byte is kept.
    for (size_t back = 0; back < 3 && end > 0 && !is_char_boundary(text, end); ++back) --end;
    if (!is_char_boundary(text, end)) end = max_bytes;
    return text.substr(0, end);
}

// Surrogates and values above U+10FFFF return false and leave `out` unchanged, so the caller can
// append a substitute.
bool append_code_point(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return true;
}

// `len` may be null and is written only on success.
std::optional<char32_t> decode_at(std::string_view text, size_t pos, size_t* len) noexcept {
    if (pos >= text.size()) return std::nullopt;
    bool ok;
    char32_t cp = 0;
    size_t n = scan(text, pos, &ok, &cp);
    if (!ok) return std::nullopt;
    if (len != nullptr) *len = n;
    return cp;
}

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Malformed bytes are not white space, so trimming stops at them on either side.
std::string_view trim_white_space(std::string_view text) noexcept {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t len = 0;
        auto c = decode_at(text, begin, &len);
        if (!c || !is_white_space(*c)) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        // Walks back over continuation bytes to the start of the last character, since decoding
        // only runs forward. It never passes `begin`, which the first loop has already settled.
        size_t start = end - 1;
        while (start > begin && !is_char_boundary(text, start)) --start;
        size_t len = 0;
        auto c = decode_at(text, start, &len);
        if (!c || !is_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace qev::utf8
