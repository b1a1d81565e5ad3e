#include <gtest/gtest.h>

#include "qev/ascii.hpp"

namespace {

// The two white-space sets differ in vertical tab and form feed: bytes of a
// header field, but white space in text formats.
TEST(AsciiText, TrimSetsTable) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
        std::string_view header_trimmed;
    } cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"\t a b \r\n", "a b", "a b"},
        {"\va\f", "a", "\va\f"},
        {" \v a \f ", "a", "\v a \f"},
        {"\xC2\xA0"
         "a"
         "\xC2\xA0",
         "\xC2\xA0"
         "a"
         "\xC2\xA0",
         "\xC2\xA0"
         "a"
         "\xC2\xA0"},
        {std::string_view("\0a\0", 3), std::string_view("\0a\0", 3), std::string_view("\0a\0", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qev::ascii::trim(c.text), c.trimmed) << c.text;
        EXPECT_EQ(qev::ascii::trim_header_space(c.text), c.header_trimmed) << c.text;
    }
}

TEST(AsciiText, LowerMapsOnlyAsciiCapitals) {
    EXPECT_EQ(qev::ascii::lower("AZaz09@[`{"), "azaz09@[`{");
    // É (C3 89) and the Kelvin sign (E2 84 AA) stay as they are.
    EXPECT_EQ(qev::ascii::lower("\xC3\x89T\xE2\x84\xAA"), "\xC3\x89t\xE2\x84\xAA");
    EXPECT_EQ(qev::ascii::lower('Q'), 'q');
    EXPECT_EQ(qev::ascii::lower('\xC3'), '\xC3');
}

}  // namespace
