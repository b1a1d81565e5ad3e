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

}  // namespace qev_part_http
