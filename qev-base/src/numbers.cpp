/*
 * Converts numbers to text and back with `to_chars` and `from_chars`, which do not depend on the
 * locale.
 */
#include "qev/numbers.hpp"

namespace qev {

std::string format_number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[32];
    // Gives the shortest text that reads back as the same double, which fits the buffer with room
    // to spare.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {
template <class T>
std::optional<T> parse_whole(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    T out{};
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text has to be consumed and in range: "12x", "12 " and an overflowing number all
    // give an empty result.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return out;
}
}  // namespace

std::optional<double> parse_double(std::string_view text) noexcept {
    return parse_whole<double>(text);
}
std::optional<int64_t> parse_int64(std::string_view text) noexcept {
    return parse_whole<int64_t>(text);
}
std::optional<uint64_t> parse_uint64(std::string_view text) noexcept {
    return parse_whole<uint64_t>(text);
}

}  // namespace qev
