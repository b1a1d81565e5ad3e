// Number conversions that never depend on the C locale and never hit
// undefined behaviour: saturating double-to-integer casts, shortest
// round-trip number text, and strict parsing.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qev {

// NaN gives 0; values beyond the type's range give the nearest bound;
// everything else truncates toward zero.
template <std::integral Int>
constexpr Int saturating_cast(double v) noexcept {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // 2^bits is exactly representable; max() itself may not be.
    constexpr double hi_excl = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi_excl) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// Shortest text that reads back to the same double ("0.5", "1e+100", "-0").
// Non-finite values give "NaN", "inf" and "-inf".
std::string format_number(double v);

// Integer text in decimal.
template <std::integral Int>
std::string format_integer(Int v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Parses the whole text as a decimal number; nothing on any leftover byte.
std::optional<double> parse_double(std::string_view text) noexcept;
std::optional<int64_t> parse_int64(std::string_view text) noexcept;
std::optional<uint64_t> parse_uint64(std::string_view text) noexcept;

}  // namespace qev
