// ASCII text helpers for machine-readable text: protocol fields, file
// formats, tags and argument words, where the C locale must not decide what
// counts as a letter or a space. Text meant for people trims with
// `qev::utf8::trim_white_space` (the Unicode White_Space set) instead.
#pragma once

#include <string>
#include <string_view>

namespace qev::ascii {

// The six ASCII white-space bytes: space, tab, line feed, vertical tab,
// form feed and carriage return.
constexpr bool is_space(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The white space around the fields of an HTTP header line: space, tab and
// the line's own carriage return and line feed. Vertical tab and form feed
// are not white space there but bytes of the field.
constexpr bool is_header_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text without leading and trailing `is_space` bytes.
constexpr std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The text without leading and trailing `is_header_space` bytes.
constexpr std::string_view trim_header_space(std::string_view text) noexcept {
    while (!text.empty() && is_header_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_header_space(text.back())) text.remove_suffix(1);
    return text;
}

// 'A'..'Z' to 'a'..'z'; every other byte (UTF-8 sequences included) as it is.
constexpr char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

}  // namespace qev::ascii
