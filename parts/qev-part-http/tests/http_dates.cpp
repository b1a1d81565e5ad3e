// The three HTTP date forms and the texts that are none of them.
#include <gtest/gtest.h>

#include "qev_part_http/http_date.hpp"

using qev_part_http::parse_http_date;

// The fourth text shows that weekday and month names are matched without regard to case. The four
// texts name the same second, so one expected value serves them.
TEST(HttpDates, AcceptsTheThreeForms) {
    constexpr int64_t kNov6_1994 = 784111777;
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994", "sun, 06 NOV 1994 08:49:37 GMT"}) {
        auto t = parse_http_date(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->time_since_epoch().count(), kNov6_1994) << text;
    }
    // A two-digit year of 37 lands in 2037, 24472 days after the epoch, and not in 1937, which
    // would give a negative count.
    EXPECT_EQ(parse_http_date("Thursday, 01-Jan-37 00:00:00 GMT")->time_since_epoch().count(),
              2114380800);
    // Zero seconds is a real date here; failure is told by the empty optional and not by the
    // count.
    EXPECT_EQ(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT")->time_since_epoch().count(), 0);
}

// Each text after the empty one breaks one rule: missing zone, zone other than GMT, impossible
// day, hour 24, one-digit day, dashes with a four-digit year, trailing space, unknown weekday.
TEST(HttpDates, RejectsOtherTexts) {
    for (const char* text : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 UTC",
                             "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                             "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06-Nov-1994 08:49:37 GMT",
                             "Sun, 06 Nov 1994 08:49:37 GMT ", "Xyz, 06 Nov 1994 08:49:37 GMT"}) {
        EXPECT_FALSE(parse_http_date(text)) << text;
    }
}

// Cookie dates are read more loosely: weekday and zone may be absent, the month may be spelled
// out, 07 means 2007, and text after the needed parts is ignored, so "GMT+0100; junk" shifts
// nothing and still gives 0.
TEST(CookieDates, ReadsTheFormsServersSend) {
    const struct {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"Thursday, 01-Jan-1970 00:00:00 GMT", 0},
        {"Mon, 10-Dec-07 17:02:24 GMT", 1197306144},
        {"Wed, 1 Jan 2020 00:00:00 GMT", 1577836800},
        {"Mon Dec 10 16:32:30 2007 GMT", 1197304350},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"06 november 94 8:49:37", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT+0100; junk", 0},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Sat, 01 Jan 1600 00:00:00 GMT", -11676096000},
    };
    for (const auto& c : cases) {
        const auto t = qev_part_http::parse_cookie_date(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->time_since_epoch().count(), c.seconds) << c.text;
    }
}

// After the empty text, four texts lack the time, day, month and year in turn. The rest are out of
// range or have too many digits; second 60 is refused as well.
TEST(CookieDates, RefusesMissingOrImpossibleParts) {
    for (const char* text :
         {"", "Wed, 1 Jan 2020", "Wed, Jan 2020 00:00:00 GMT", "Wed, 1 2020 00:00:00 GMT",
          "Wed, 1 Jan 00:00:00 GMT", "Sun, 31 Feb 2020 00:00:00 GMT",
          "Wed, 32 Jan 2020 00:00:00 GMT", "Wed, 1 Jan 2020 24:00:00 GMT",
          "Wed, 1 Jan 2020 00:60:00 GMT", "Wed, 1 Jan 2020 00:00:60 GMT",
          "Wed, 1 Jan 20201 00:00:00 GMT", "Wed, 001 Jan 2020 00:00:00 GMT"}) {
        EXPECT_FALSE(qev_part_http::parse_cookie_date(text)) << text;
    }
}
