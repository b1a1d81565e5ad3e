// Route text parses and formats as one round trip; malformed escapes and
// invalid UTF-8 never fail.
#include <gtest/gtest.h>

#include "qev_core/nav/route.hpp"

using qev_core::nav::format_route;
using qev_core::nav::parse_route;
using qev_core::nav::QueryPair;
using qev_core::nav::Route;

// Checks route text in both directions, from text to segments and query pairs and back again.
// Splitting comes before decoding, so "a%2Fb" stays one segment, and a pair is cut at its first
// "=", so "k%3D=v=w" gives the key "k=" and the value "v=w". An escape that is cut short or not
// hexadecimal stays as written.
TEST(RouteText, ParsingDropsEmptyPiecesAndDecodesBytewise) {
    const struct {
        const char* text;
        Route expected;
    } cases[] = {
        {"//a//b/?x=1&&y", {{"a", "b"}, {{"x", "1"}, {"y", ""}}}},
        {"a%2Fb/c%zz", {{"a/b", "c%zz"}, {}}},
        {"", {{}, {}}},
        {"?", {{}, {}}},
        {"a+b/%4", {{"a+b", "%4"}, {}}},
        {"x/%", {{"x", "%"}, {}}},
        {"%c3%A9?k%3D=v=w", {{"\xC3\xA9"}, {{"k=", "v=w"}}}},
        // Invalid UTF-8 after decoding becomes U+FFFD.
        {"%FF/ok", {{"\xEF\xBF\xBD", "ok"}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_route(c.text), c.expected) << c.text;
    }
}

TEST(RouteText, FormattingEscapesTheFiveSeparatorsAndParsesBack) {
    EXPECT_EQ(format_route({"a/b", "\xC3\xA9"}), "a%2Fb/\xC3\xA9");
    EXPECT_EQ(format_route({"a"}, {{"k", ""}}), "a?k=");
    EXPECT_EQ(format_route({}), "");

    const std::vector<std::string> segments{"%&/=?", "plain", "a+b"};
    // A pair with an empty key is written as "=%25" and survives parsing, unlike the wholly empty
    // piece between two "&".
    const std::vector<QueryPair> query{{"k&=", "v?/"}, {"", "%"}};
    const std::string text = format_route(segments, query);
    EXPECT_EQ(text, "%25%26%2F%3D%3F/plain/a+b?k%26%3D=v%3F%2F&=%25");
    EXPECT_EQ(parse_route(text), (Route{segments, query}));
}
