/*
 * Checks the UTF-8 helpers against literal byte sequences: validation, lossy decoding, character
 * boundaries, encoding, bounded prefixes and trimming. Malformed input is part of most tests,
 * because these helpers take arbitrary bytes and must give a defined result for them.
 */
#include <gtest/gtest.h>

#include "qev/utf8.hpp"

namespace {

TEST(Utf8, ValidationTable) {
    struct Case {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},           // é
        {"\xF0\x9F\x8E\xB5", true},   // U+1F3B5
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // truncated
        {"\x80", false},              // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(qev::utf8::is_valid(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
    // E2 82 begins a three-byte character that b cuts short, so the pair becomes one U+FFFD. The
    // literal is split because b would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(qev::utf8::decode_lossy("a\xE2\x82"
                                      "b"),
              "a\xEF\xBF\xBD"
              "b");
    // C0 can't start any valid sequence, so each byte is replaced by itself, giving two marks.
    EXPECT_EQ(qev::utf8::decode_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(qev::utf8::decode_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
}

TEST(Utf8, BoundariesAndEncoding) {
    // The bytes are a at 0, é at 1 and 2, and z at 3, so only offset 2 falls inside a character.
    std::string s = "a\xC3\xA9z";
    EXPECT_TRUE(qev::utf8::is_char_boundary(s, 1));
    EXPECT_FALSE(qev::utf8::is_char_boundary(s, 2));
    EXPECT_TRUE(qev::utf8::is_char_boundary(s, 3));
    std::string out;
    EXPECT_TRUE(qev::utf8::append_code_point(out, U'\u2068'));
    EXPECT_EQ(out, "\xE2\x81\xA8");
    // D800 is a surrogate, which UTF-8 can't encode.
    EXPECT_FALSE(qev::utf8::append_code_point(out, 0xD800));
    size_t len = 0;
    EXPECT_EQ(qev::utf8::decode_at(s, 1, &len), U'\u00E9');
    EXPECT_EQ(len, 2u);
}

TEST(Utf8, BoundedPrefixNeverSplitsACharacter) {
    const std::string emoji = "\xF0\x9F\x8E\xB5";  // four bytes
    struct Case {
        std::string text;
        size_t max_bytes;
        std::string prefix;
    } cases[] = {
        {"short", 10, "short"},
        {"exact", 5, "exact"},
        {"abcdef", 3, "abc"},
        {"a" + emoji + "b", 1, "a"},
        {"a" + emoji + "b", 2, "a"},
        {"a" + emoji + "b", 4, "a"},
        {"a" + emoji + "b", 5, "a" + emoji},
        {"e\xCC\x81", 2, "e"},  // a combining mark is a character of its own
        {"\x80\x80\x80\x80\x80\x80", 5, "\x80\x80\x80\x80\x80"},  // not UTF-8: cut at the bound
        {"", 0, ""},
        {"a", 0, ""},
    };
    // In the emoji rows the emoji fills bytes 1 to 4: limits 2 and 4 land inside it and fall back
    // to 1, while 5 takes it whole.
    for (const Case& c : cases)
        EXPECT_EQ(qev::utf8::bounded_prefix(c.text, c.max_bytes), c.prefix)
            << c.text << " " << c.max_bytes;
}

}  // namespace

TEST(Utf8, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(qev::utf8::trim_white_space("\u3000\t a b\u00a0\n"), "a b");
    EXPECT_EQ(qev::utf8::trim_white_space("\u200b x"), "\u200b x");  // zero width: not white space
    // A stray invalid byte counts as content: the spaces around it go, the byte stays.
    EXPECT_EQ(qev::utf8::trim_white_space(" \xff "), "\xff");
    EXPECT_EQ(qev::utf8::trim_white_space(" \u2028 "), "");
}
