// The three HTTP date forms, parsed with a small cursor.
#include "qev_part_http/http_date.hpp"

#include <array>
#include <string>

namespace qev_part_http {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kShortDays = {"mon", "tue", "wed", "thu",
                                                        "fri", "sat", "sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"monday", "tuesday",  "wednesday", "thursday",
                                                       "friday", "saturday", "sunday"};

struct Cursor {
    std::string_view s;
    size_t i = 0;

    bool literal(std::string_view lit) {
        if (s.substr(i, lit.size()) != lit) return false;
        i += lit.size();
        return true;
    }
    // Exactly `n` digits.
    std::optional<int> digits(size_t n) {
        if (i + n > s.size()) return std::nullopt;
        int v = 0;
        for (size_t k = 0; k < n; ++k) {
            const char c = s[i + k];
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        i += n;
        return v;
    }
    // A letters-only word, lower-cased.
    std::string word() {
        std::string w;
        while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) {
            w += static_cast<char>(s[i] | 0x20);
            ++i;
        }
        return w;
    }
    bool at_end() const { return i == s.size(); }
};

template <size_t N>
bool one_of(const std::string& w, const std::array<std::string_view, N>& names) {
    for (auto n : names)
        if (w == n) return true;
    return false;
}

std::optional<unsigned> parse_month(Cursor& c) {
    const std::string w = c.word();
    for (unsigned m = 0; m < kMonths.size(); ++m)
        if (w == kMonths[m]) return m + 1;
    return std::nullopt;
}

struct TimeOfDay {
    int h, m, s;
};

std::optional<TimeOfDay> time_of_day(Cursor& c) {
    auto h = c.digits(2);
    if (!h || !c.literal(":")) return std::nullopt;
    auto m = c.digits(2);
    if (!m || !c.literal(":")) return std::nullopt;
    auto s = c.digits(2);
    if (!s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
    return TimeOfDay{*h, *m, *s};
}

std::optional<sys_seconds> assemble(int y, unsigned mo, int d, TimeOfDay t) {
    const year_month_day ymd{year{y}, month{mo}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_seconds{sys_days{ymd}} + hours{t.h} + minutes{t.m} + seconds{t.s};
}

std::optional<sys_seconds> imf_fixdate(std::string_view text) {
    Cursor c{text};
    if (!one_of(c.word(), kShortDays) || !c.literal(", ")) return std::nullopt;
    auto d = c.digits(2);
    if (!d || !c.literal(" ")) return std::nullopt;
    auto mo = parse_month(c);
    if (!mo || !c.literal(" ")) return std::nullopt;
    auto y = c.digits(4);
    if (!y || !c.literal(" ")) return std::nullopt;
    auto t = time_of_day(c);
    if (!t || !c.literal(" GMT") || !c.at_end()) return std::nullopt;
    return assemble(*y, *mo, *d, *t);
}

std::optional<sys_seconds> rfc850(std::string_view text) {
    Cursor c{text};
    if (!one_of(c.word(), kLongDays) || !c.literal(", ")) return std::nullopt;
    auto d = c.digits(2);
    if (!d || !c.literal("-")) return std::nullopt;
    auto mo = parse_month(c);
    if (!mo || !c.literal("-")) return std::nullopt;
    auto yy = c.digits(2);
    if (!yy || !c.literal(" ")) return std::nullopt;
    auto t = time_of_day(c);
    if (!t || !c.literal(" GMT") || !c.at_end()) return std::nullopt;
    return assemble(*yy < 70 ? 2000 + *yy : 1900 + *yy, *mo, *d, *t);
}

std::optional<sys_seconds> asctime_date(std::string_view text) {
    Cursor c{text};
    if (!one_of(c.word(), kShortDays) || !c.literal(" ")) return std::nullopt;
    auto mo = parse_month(c);
    if (!mo || !c.literal(" ")) return std::nullopt;
    std::optional<int> d;
    if (c.literal(" ")) {
        d = c.digits(1);
    } else {
        d = c.digits(2);
    }
    if (!d || !c.literal(" ")) return std::nullopt;
    auto t = time_of_day(c);
    if (!t || !c.literal(" ")) return std::nullopt;
    auto y = c.digits(4);
    if (!y || !c.at_end()) return std::nullopt;
    return assemble(*y, *mo, *d, *t);
}

}  // namespace

std::optional<sys_seconds> parse_http_date(std::string_view text) {
    if (auto t = imf_fixdate(text)) return t;
    if (auto t = rfc850(text)) return t;
    return asctime_date(text);
}

}  // namespace qev_part_http
