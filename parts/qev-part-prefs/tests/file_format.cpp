// The line format: escapes, splitting and what a hand-edited file reads as.
#include <gtest/gtest.h>

#include "prefs_file.hpp"

using qev_part_prefs::detail::format_prefs;
using qev_part_prefs::detail::parse_prefs;
using qev_part_prefs::detail::prefs_escape;
using qev_part_prefs::detail::prefs_unescape;
using qev_part_prefs::detail::PrefsMap;

// Checks the text format in memory, without a file: fixed texts go through parse_prefs, awkward
// strings go through format_prefs and back, and the writer's order is compared byte for byte. The
// hand-written cases include input the writer never produces, such as CRLF line ends, duplicate
// keys and unknown escapes.
TEST(PrefsFormat, HandWrittenLinesRead) {
    struct Case {
        const char* name;
        std::string text;
        PrefsMap expected;
    };
    const Case cases[] = {
        {"value keeps later equals", "k=v=w\n", {{"k", "v=w"}}},
        {"no equals and empty lines ignored", "junk\n\nk=v\n", {{"k", "v"}}},
        {"empty key", "=x\n", {{"", "x"}}},
        {"CRLF like LF", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"last line keeps its CR", "k=v\r", {{"k", "v\r"}}},
        {"later duplicate wins", "k=old\nk=new\n", {{"k", "new"}}},
        {"unknown escape drops backslash", "k=\\t\n", {{"k", "t"}}},
        {"trailing lone backslash dropped", "k=v\\", {{"k", "v"}}},
        {"all escapes", "a\\eb=x\\\\y\\n\\r\n", {{"a=b", "x\\y\n\r"}}},
        {"duplicate after unescaping", "\\k=1\nk=2\n", {{"k", "2"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_prefs(c.text), c.expected) << c.name;
    }
}

TEST(PrefsFormat, EveryTextSurvivesWritingAndReading) {
    const std::string texts[] = {"",     "=",          "\\",          "\\e",
                                 "a=b",  "x\\y",       "line\nbreak", "cr\r",
                                 "\r\n", "trailing\\", "Ä ΣΑΣ",       "\\\\=\\n"};
    // The 12 texts serve as key and as value, 144 pairs. A key "=" left unescaped would be split
    // at its own first byte and read back as an empty key.
    for (const auto& key : texts) {
        for (const auto& value : texts) {
            PrefsMap map{{key, value}};
            EXPECT_EQ(parse_prefs(format_prefs(map)), map) << "key " << key << " value " << value;
        }
    }
    EXPECT_EQ(prefs_escape("a=b"), "a\\eb");
    EXPECT_EQ(prefs_escape("x\\y"), "x\\\\y");
    EXPECT_EQ(prefs_unescape(prefs_escape("\r\n=\\")), "\r\n=\\");
}

TEST(PrefsFormat, WriterSortsKeysBytewise) {
    // Bytes compare as unsigned: "Z" is 90, "a" 97, "b" 98 and \xc3 195, so the non-ASCII key
    // comes last.
    PrefsMap map{{"b", "2"}, {"a", "1"}, {"\xc3\x84", "3"}, {"Z", "4"}};
    EXPECT_EQ(format_prefs(map), "Z=4\na=1\nb=2\n\xc3\x84=3\n");
    EXPECT_EQ(format_prefs({}), "");
}
