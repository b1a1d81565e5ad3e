// The three HTTP date forms, parsed with a small cursor.
#include "qev_part_http/http_date.hpp"

#include <array>
#include <string>

namespace qev_part_http {
namespace {

using namespace std::chrono;

// Turns HTTP header dates and cookie dates into UTC seconds, giving nothing when the text doesn't
// fit. The header path is strict: three parsers each walk the text once with a fresh cursor, and
// the first that matches to the very end wins. The cookie path is lenient: it splits the text at
// delimiters and gives each token to the first still empty field that accepts it. Both paths share
// the month table and end in `assemble`, which refuses days the calendar lacks.
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kShortDays = {"mon", "tue", "wed", "thu",
                                                        "fri", "sat", "sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

// Reads the text strictly forward. `i` moves only past characters already matched, so it never
// exceeds the size and `substr` can't throw. A failed `literal` or `digits` leaves `i` where it
// was, so a caller may try another reading at the same place.
struct Cursor {
    std::string_view s;
    size_t i = 0;

    bool literal(std::string_view lit) {
        // Case counts here, unlike in `word`: "GMT" matches but "gmt" doesn't.
        if (s.substr(i, lit.size()) != lit) return false;
        i += lit.size();
        return true;
    }
    // Exactly `n` digits.
    std::optional<int> digits(size_t n) {
        // Checked before any character is read, so a short tail such as "9" fails for two digits.
        // A further digit after the `n` is left for the caller's next `literal` to reject.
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
            // Setting bit 0x20 lower-cases an ASCII letter without the locale; the loop condition
            // admits nothing else. With no letter at the cursor the word is empty and matches no
            // name.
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
    // Second 60 is let through for leap seconds. `assemble` simply adds it, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (!s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
    return TimeOfDay{*h, *m, *s};
}

std::optional<sys_seconds> assemble(int y, unsigned mo, int d, TimeOfDay t) {
    const year_month_day ymd{year{y}, month{mo}, day{static_cast<unsigned>(d)}};
    // Catches what the digit parsers can't, such as day 0, 31 April, or 29 February outside a leap
    // year.
    if (!ymd.ok()) return std::nullopt;
    return sys_seconds{sys_days{ymd}} + hours{t.h} + minutes{t.m} + seconds{t.s};
}

// Form "Sun, 06 Nov 1994 08:49:37 GMT". The weekday must be a known name but isn't compared with
// the date.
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
    // Two-digit years pivot at 70: 94 gives 1994, 70 gives 1970 and 69 gives 2069.
    return assemble(*yy < 70 ? 2000 + *yy : 1900 + *yy, *mo, *d, *t);
}

std::optional<sys_seconds> asctime_date(std::string_view text) {
    Cursor c{text};
    if (!one_of(c.word(), kShortDays) || !c.literal(" ")) return std::nullopt;
    auto mo = parse_month(c);
    if (!mo || !c.literal(" ")) return std::nullopt;
    std::optional<int> d;
    // The day is padded to two columns with a space. In "Nov  6" the second space is taken here
    // and one digit follows; in "Nov 16" this fails without moving and two digits are read.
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

// The order doesn't affect the result, since no text fits two forms: a short day with a comma, a
// long day with a comma, or a short day with a space.
std::optional<sys_seconds> parse_http_date(std::string_view text) {
    if (auto t = imf_fixdate(text)) return t;
    if (auto t = rfc850(text)) return t;
    return asctime_date(text);
}

}  // namespace qev_part_http

namespace qev_part_http {
namespace {

// Cookie dates are read token by token: anything but these separators
// belongs to a token.
bool is_cookie_date_delimiter(unsigned char c) {
    // The ranges leave out the digits and the colon (0x3A), so "10:18:14" stays one token.
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Leading digits of a token, between `min` and `max` of them, followed by
// the end or by a non-digit; nothing otherwise.
std::optional<int> leading_number(std::string_view token, size_t min, size_t max, size_t& used) {
    // Counts the whole run of digits before judging its length, so "2021" is refused as a day
    // instead of being read as 20. `used` is written only on success.
    size_t n = 0;
    while (n < token.size() && is_ascii_digit(token[n])) ++n;
    if (n < min || n > max) return std::nullopt;
    int v = 0;
    for (size_t k = 0; k < n; ++k) v = v * 10 + (token[k] - '0');
    used = n;
    return v;
}

// "h:m:s" with one or two digits each, then anything that does not start
// with a digit.
std::optional<TimeOfDay> cookie_time(std::string_view token) {
    int fields[3] = {};
    for (int f = 0; f < 3; ++f) {
        size_t used = 0;
        auto v = leading_number(token, 1, 2, used);
        if (!v) return std::nullopt;
        fields[f] = *v;
        token.remove_prefix(used);
        if (f < 2) {
            if (token.empty() || token.front() != ':') return std::nullopt;
            token.remove_prefix(1);
        }
    }
    // Ranges aren't checked yet; 99:99:99 gets this far and is refused in `parse_cookie_date`.
    return TimeOfDay{fields[0], fields[1], fields[2]};
}

// Only the first three letters count, in either case, so "November" gives 11.
std::optional<unsigned> cookie_month(std::string_view token) {
    if (token.size() < 3) return std::nullopt;
    std::string prefix(token.substr(0, 3));
    for (char& ch : prefix) ch = static_cast<char>(ch | 0x20);
    for (unsigned m = 0; m < kMonths.size(); ++m)
        if (prefix == kMonths[m]) return m + 1;
    return std::nullopt;
}

}  // namespace

// For "Wed, 09 Jun 2021 10:18:14 GMT", "Wed" fits no field and is skipped, 09 becomes the day,
// "Jun" the month, 2021 the year, and the last number token the time.
std::optional<sys_seconds> parse_cookie_date(std::string_view text) {
    std::optional<TimeOfDay> time;
    std::optional<int> day_of_month;
    std::optional<unsigned> month;
    std::optional<int> year;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_cookie_date_delimiter(static_cast<unsigned char>(text[i])))
            ++i;
        size_t end = i;
        while (end < text.size() &&
               !is_cookie_date_delimiter(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        // Trailing delimiters leave an empty token at the end of the text.
        if (token.empty()) continue;
        size_t used = 0;
        if (!time) {
            // A failed attempt leaves the field empty, so later tokens can still fill it. Once
            // filled, it is never overwritten: the first match wins.
            if ((time = cookie_time(token))) continue;
        }
        if (!day_of_month) {
            if ((day_of_month = leading_number(token, 1, 2, used))) continue;
        }
        if (!month) {
            if ((month = cookie_month(token))) continue;
        }
        if (!year) year = leading_number(token, 2, 4, used);
    }
    if (!time || !day_of_month || !month || !year) return std::nullopt;
    int y = *year;
    // 99 becomes 1999 and 21 becomes 2021. A year raised here is at least 1970, so the next line
    // can't change it again.
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    // Second 60 is refused here, unlike in the header forms. A day such as 31 February passes this
    // test and fails in `assemble`.
    if (*day_of_month < 1 || *day_of_month > 31 || time->h > 23 || time->m > 59 || time->s > 59)
        return std::nullopt;
    return assemble(y, *month, *day_of_month, *time);
}

}  // namespace qev_part_http
