/*
 * JSON text is read into values, and values are written back as compact or indented text. The
 * reading tests cover each kind of value, the offset and message of each refusal, and the nesting
 * limit. The object tests fix how repeated keys and equality behave. The last test sends one
 * object through write, read and write again with a comma-decimal locale set for the first step.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "qev/json.hpp"

namespace {

using qev::json::Layout;
using qev::json::read;
using qev::json::Value;
using qev::json::write;

TEST(JsonRead, ValuesOfEveryKind) {
    auto v = read(
        R"( {"a": [1, -2.5e2, true, false, null], "s": "x\"\\\/\n\u00e9\ud83d\ude02", "o": {}} )");
    ASSERT_TRUE(v) << v.error().message;
    const auto* a = v->find("a")->as_array();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->size(), 5u);
    EXPECT_EQ((*a)[0].as_int64(), 1);
    EXPECT_EQ((*a)[1].as_number(), -250.0);
    EXPECT_EQ((*a)[2].as_bool(), true);
    EXPECT_EQ((*a)[3].as_bool(), false);
    EXPECT_TRUE((*a)[4].is_null());
    EXPECT_EQ(*v->find("s")->as_string(), "x\"\\/\n\u00e9\U0001F602");
    EXPECT_TRUE(v->find("o")->as_object()->empty());
    // Looking up an absent key gives null, so callers have to test the pointer before using it.
    EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(JsonRead, LoneSurrogateBecomesReplacementCharacter) {
    auto v = read(R"(["\ud800x", "\udc00"])");
    ASSERT_TRUE(v);
    // Only the lone surrogate is replaced. The x after it is kept, although a second half was
    // expected there.
    EXPECT_EQ(*(*v->as_array())[0].as_string(), "\uFFFDx");
    EXPECT_EQ(*(*v->as_array())[1].as_string(), "\uFFFD");
}

TEST(JsonRead, RejectsMalformedText) {
    struct Case {
        std::string text;
        size_t offset;
        const char* message;
    } cases[] = {
        {"", 0, "unexpected end of text"},   {"[1,]", 3, "unexpected character"},
        {"{\"a\" 1}", 5, "expected ':'"},    {"{1:2}", 1, "expected a key"},
        {"[1 2]", 3, "expected ',' or ']'"}, {"01", 1, "unexpected text after the value"},
        {"-", 1, "expected a digit"},        {"1.", 2, "expected a digit"},
        {"1e999", 0, "number out of range"}, {"\"a\tb\"", 2, "control character in string"},
        {"\"\\x\"", 2, "unknown escape"},    {"\"\\u12\"", 3, "bad \\u escape"},
        {"\"abc", 4, "unterminated string"}, {"\"\xff\"", 1, "text is not valid UTF-8"},
        {"nul", 0, "unexpected character"},
    };
    for (const auto& c : cases) {
        auto v = read(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().offset, c.offset) << c.text;
        EXPECT_EQ(v.error().message, c.message) << c.text;
    }
}

TEST(JsonRead, NestingIsBounded) {
    // Exactly max_depth open arrays are still accepted, and one more is refused.
    std::string ok(qev::json::max_depth, '[');
    ok.append(qev::json::max_depth, ']');
    EXPECT_TRUE(read(ok));
    std::string deep(qev::json::max_depth + 1, '[');
    deep.append(qev::json::max_depth + 1, ']');
    auto v = read(deep);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "nesting too deep");
}

TEST(JsonObject, RepeatedKeysAreKeptInOrder) {
    auto v = read(R"({"op":"tap","b":2,"op":"tap"})");
    ASSERT_TRUE(v);
    const auto& members = v->as_object()->members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "op");
    EXPECT_EQ(members[2].key, "op");
    // The index is that of the repeat, member 2, and not of the first op at 0.
    EXPECT_EQ(v->as_object()->first_duplicate(), 2u);
    EXPECT_EQ(read(R"({"a":1,"b":2})")->as_object()->first_duplicate(), std::nullopt);
    EXPECT_EQ(write(*v), R"({"op":"tap","b":2,"op":"tap"})");
}

// Members with different keys may come in any order, but array elements may not. The order among
// equal keys counts, so a as 1 then 2 differs from a as 2 then 1.
TEST(JsonObject, EqualityIgnoresMemberOrder) {
    EXPECT_EQ(*read(R"({"a":1,"b":[2,{"c":null}]})"), *read(R"({"b":[2,{"c":null}],"a":1})"));
    EXPECT_NE(*read(R"({"a":1})"), *read(R"({"a":1,"b":2})"));
    EXPECT_NE(*read(R"([1,2])"), *read(R"([2,1])"));
    // Repeated keys compare in their own order; numbers compare by class too.
    EXPECT_EQ(*read(R"({"a":1,"b":0,"a":2})"), *read(R"({"b":0,"a":1,"a":2})"));
    EXPECT_NE(*read(R"({"a":1,"a":2})"), *read(R"({"a":2,"a":1})"));
    EXPECT_NE(*read("[3]"), *read("[3.0]"));
}

TEST(JsonWrite, RoundTripsAndIgnoresTheCLocale) {
    // If the locale is not installed, setlocale returns null and changes nothing. The test still
    // runs then and checks the text, only without a comma locale in force.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    qev::json::Object o;
    o.set("n", 0.5);
    o.set("big", 1e300);
    o.set("whole", 2.0);
    o.set("u", uint64_t{18446744073709551615u});
    o.set("i", int64_t{-9223372036854775807 - 1});
    // JSON has no form for infinity, so it is written as null and comes back as null, not as a
    // number.
    o.set("inf", std::numeric_limits<double>::infinity());
    o.set("s", std::string("q\"\\\x01\n"));
    o.set("a", qev::json::Array{Value(true), Value(nullptr), Value(qev::json::Array{})});
    std::string compact = write(Value(o));
    // The locale holds for the whole process, so it is put back before the checks, and the second
    // write below runs under the C locale.
    if (previous) std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(
        compact,
        R"({"n":0.5,"big":1e+300,"whole":2.0,"u":18446744073709551615,"i":-9223372036854775808,"inf":null,"s":"q\"\\\u0001\n","a":[true,null,[]]})");
    // Writing 2.0 with its fraction keeps it floating when it is read again, so the indented text
    // shows the same numbers. An empty array stays on one line.
    EXPECT_EQ(write(*read(compact), Layout::indented),
              "{\n  \"n\": 0.5,\n  \"big\": 1e+300,\n  \"whole\": 2.0,\n"
              "  \"u\": 18446744073709551615,\n  \"i\": -9223372036854775808,\n"
              "  \"inf\": null,\n  \"s\": "
              "\"q\\\"\\\\\\u0001\\n\",\n"
              "  \"a\": [\n    true,\n    null,\n    []\n  ]\n}");
}

}  // namespace
