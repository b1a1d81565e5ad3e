// HTTP dates: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete
// RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime
// ("Sun Nov  6 08:49:37 1994"). Day and month names are matched without regard
// to case; the day name is not checked against the date.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace qev_part_http {

// Seconds since the UNIX epoch in UTC; nothing when the text is none of the
// three forms or names an impossible date or time. Two-digit years of the
// RFC 850 form below 70 are 20xx, others 19xx.
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

// A cookie's Expires date, read the lenient way browsers read it: the text is
// split into tokens at punctuation and spaces, and the first tokens that look
// like a time ("h:m:s"), a day of the month (1-2 digits), a month (its name's
// first three letters) and a year (2-4 digits) give the date, in that order of
// preference; other tokens are skipped. Years 70-99 are 19xx and 0-69 20xx.
// Nothing when a part is missing or out of range, or the day does not exist in
// that month. Years before 1601 are read as the past dates they name.
std::optional<std::chrono::sys_seconds> parse_cookie_date(std::string_view text);

}  // namespace qev_part_http
