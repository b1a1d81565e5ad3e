// The three HTTP date forms and the texts that are none of them.
#include <gtest/gtest.h>

#include "qev_part_http/http_date.hpp"

using qev_part_http::parse_http_date;

TEST(HttpDates, AcceptsTheThreeForms) {
    constexpr int64_t kNov6_1994 = 784111777;
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994", "sun, 06 NOV 1994 08:49:37 GMT"}) {
        auto t = parse_http_date(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->time_since_epoch().count(), kNov6_1994) << text;
    }
    EXPECT_EQ(parse_http_date("Thursday, 01-Jan-37 00:00:00 GMT")->time_since_epoch().count(),
              2114380800);
    EXPECT_EQ(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT")->time_since_epoch().count(), 0);
}

TEST(HttpDates, RejectsOtherTexts) {
    for (const char* text :
         {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
          "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06-Nov-1994 08:49:37 GMT",
          "Sun, 06 Nov 1994 08:49:37 GMT ", "Xyz, 06 Nov 1994 08:49:37 GMT"}) {
        EXPECT_FALSE(parse_http_date(text)) << text;
    }
}
