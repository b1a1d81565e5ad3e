// The pull reader: exact number classes, positions of errors, nesting limits,
// refused UTF-8, duplicates seen in order, and linear reading of big objects.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>

#include "qev/json_messages.hpp"
#include "qev/json_reader.hpp"
#include "qev/panic.hpp"

namespace {

using qev::json::Kind;
using qev::json::Number;
using qev::json::Reader;

// Whole numbers from zero up are unsigned, negative ones signed, and a value that fits neither, or
// is written with a fraction or exponent, is floating. So 18446744073709551615 stays exact while
// the next integer becomes a double. Minus zero without a fraction is the unsigned 0, and 1e-400
// underflows to 0.0 without an error. The smallest int64_t is spelled as a subtraction because its
// magnitude does not fit the signed type.
TEST(JsonReader, NumbersKeepTheirExactClass) {
    using C = Number::Kind;
    struct Case {
        const char* text;
        Number expected;
    } cases[] = {
        {"0", Number(uint64_t{0})},
        {"-0", Number(uint64_t{0})},
        {"18446744073709551615", Number(uint64_t{18446744073709551615u})},
        {"-1", Number(int64_t{-1})},
        {"-9223372036854775808", Number(int64_t{-9223372036854775807 - 1})},
        {"18446744073709551616", Number(18446744073709551616.0)},
        {"-9223372036854775809", Number(-9223372036854775809.0)},
        {"1.0", Number(1.0)},
        {"1E2", Number(100.0)},
        {"-2.5e-3", Number(-0.0025)},
        {"1e-400", Number(0.0)},
        {"5e-324", Number(5e-324)},
    };
    for (const auto& c : cases) {
        auto v = qev::json::read(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().text();
        // The accessor returns null for a value that is not a number, so this has to hold before
        // the dereference.
        ASSERT_NE(v->number(), nullptr) << c.text;
        EXPECT_EQ(*v->number(), c.expected) << c.text;
    }
    EXPECT_EQ(qev::json::read("7")->number()->kind(), C::unsigned_integer);
    EXPECT_EQ(qev::json::read("-7")->number()->kind(), C::signed_integer);
    EXPECT_EQ(qev::json::read("7.0")->number()->kind(), C::floating);
}

// Every error carries the cursor as line and column (see the position rule).
TEST(JsonReader, ErrorsNameTheirPosition) {
    // Lines and columns count from 1, and columns count characters, not bytes: each two-byte é
    // takes one column, which puts x at column 8 rather than 10. Running out of text names the
    // place after the last character, so the five characters of [1, 2 give column 6. A bad word or
    // a number out of range is reported where it starts.
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {"", "unexpected end of text at line 1 column 1"},
        {" \n\t", "unexpected end of text at line 2 column 2"},
        {"[1, 2", "unexpected end of text at line 1 column 6"},
        {"{\"a\": 1", "unexpected end of text at line 1 column 8"},
        {"{\n  \"a\": tru\n}", "unexpected character at line 2 column 8"},
        {"{} x", "unexpected text after the value at line 1 column 4"},
        {"[\"\xC3\xA9\xC3\xA9\", x]", "unexpected character at line 1 column 8"},
        {"[1e400]", "number out of range at line 1 column 2"},
        {"-1e400", "number out of range at line 1 column 1"},
        {"\r\n[0.1e99999999999999999999]", "number out of range at line 2 column 2"},
        // Ill-formed UTF-8 in a string is refused at its first bad byte.
        {"[\"a\xFF\"]", "text is not valid UTF-8 at line 1 column 4"},
        {"\"\xC0\xAF\"", "text is not valid UTF-8 at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "text is not valid UTF-8 at line 1 column 2"},
        {"\"\xE2\x82\"", "text is not valid UTF-8 at line 1 column 2"},
        {"{\"k\xF8\":1}", "text is not valid UTF-8 at line 1 column 4"},
        {"\xFF", "unexpected character at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto v = qev::json::read(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().text(), c.expected) << c.text;
    }
}

// Depth 2 gives [[]]: the innermost array is empty, so the depth equals the number of opening
// brackets.
std::string nested(size_t depth) {
    std::string text(depth, '[');
    text.append(depth, ']');
    return text;
}

TEST(JsonReader, NestingStopsAtTheCallersLimit) {
    EXPECT_TRUE(qev::json::read(nested(128), 128));
    auto deep = qev::json::read(nested(129), 128);
    ASSERT_FALSE(deep);
    // The first 128 brackets are accepted, and the error stands at the 129th, the one that goes
    // over the limit.
    EXPECT_EQ(deep.error().text(), "nesting too deep at line 1 column 129");

    // Inside a member that a decoder skips, the limit holds as well.
    const std::string inside = "{\"extra\":" + nested(128) + "}";
    // The object itself takes one level, so the 128 arrays inside it reach level 129 even though
    // no value is built for them.
    Reader skipping(inside, 128);
    ASSERT_TRUE(skipping.begin_object());
    ASSERT_EQ(*skipping.next_key(), "extra");
    auto skipped = skipping.skip_value();
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().message, "nesting too deep");

    // Nothing recurses: far deeper input fails cleanly, or is skipped whole
    // under a limit that allows it.
    const std::string very_deep = nested(100'000);
    EXPECT_EQ(qev::json::read(very_deep, 128).error().message, "nesting too deep");
    // With the limit raised above the depth, only the way the reader tracks open arrays is under
    // test. A call for each level could exhaust the stack here.
    Reader unlimited(very_deep, 1'000'000);
    EXPECT_TRUE(unlimited.skip_value());
    EXPECT_TRUE(unlimited.finish());
}

TEST(JsonReader, PullsMembersInArrivalOrderWithDuplicates) {
    Reader reader(R"({"op":"tap","op":"tap"})", 128);
    // Peeking names the kind of the coming value without consuming it, so begin_object still finds
    // the brace.
    ASSERT_EQ(*reader.peek(), Kind::object);
    ASSERT_TRUE(reader.begin_object());
    std::unordered_set<std::string> seen;
    std::string failure;
    // The result has two layers: the loop ends if the outer one holds an error, and an empty inner
    // one means the object is closed.
    while (auto key = reader.next_key()) {
        if (!*key) break;
        // The reader passes repeated keys on as they come, so spotting them is up to the caller.
        // Here insert gives false for the second op.
        if (!seen.insert(**key).second) {
            failure = reader.fail(qev::json::duplicate_field(**key)).text();
            break;
        }
        // The value must be taken or skipped to bring the cursor to the next key.
        ASSERT_TRUE(reader.skip_value());
    }
    // The cursor is past the second key and its colon.
    EXPECT_EQ(failure, "duplicate field `op` at line 1 column 18");
    // A spent reader repeats its error.
    EXPECT_EQ(reader.next_key().error().text(), failure);
    EXPECT_EQ(reader.finish().error().text(), failure);
}

TEST(JsonReader, WalksAndSkipsValues) {
    Reader reader(R"( {"b": [1, {"c": null}], "a": ["x", -2], "e": {}} )", 128);
    ASSERT_TRUE(reader.begin_object());
    EXPECT_EQ(*reader.next_key(), "b");
    // One call steps over the whole array with the object inside it, and the next key read is the
    // one after it in the outer object.
    ASSERT_TRUE(reader.skip_value());
    EXPECT_EQ(*reader.next_key(), "a");
    ASSERT_TRUE(reader.begin_array());
    ASSERT_TRUE(*reader.next_element());
    EXPECT_EQ(*reader.read_value(), qev::json::Value("x"));
    ASSERT_TRUE(*reader.next_element());
    EXPECT_EQ(*reader.read_value(), qev::json::Value(-2));
    // The false answer also consumes the closing bracket, which is why next_key can go on in the
    // outer object right after it.
    EXPECT_FALSE(*reader.next_element());
    EXPECT_EQ(*reader.next_key(), "e");
    EXPECT_EQ(*reader.peek(), Kind::object);
    EXPECT_EQ(reader.read_value()->as_object()->size(), 0u);
    // An empty key closes the object. Only then can finish succeed, and it accepts the space that
    // is left at the end.
    EXPECT_EQ(*reader.next_key(), std::nullopt);
    EXPECT_TRUE(reader.finish());

    Reader misuse("[]", 128);
    // A call in the wrong place throws a Panic instead of returning an error, so the failure line
    // is reached only if next_key returns.
    try {
        (void)misuse.next_key();
        ADD_FAILURE() << "next_key outside an object did not panic";
    } catch (const qev::Panic& p) {
        EXPECT_STREQ(p.what(), "qev::json::Reader::next_key called outside an object");
    }
}

TEST(JsonReader, ReadsManyMembersInLinearTime) {
    constexpr size_t count = 100'000;
    std::string text = "{";
    for (size_t i = 0; i < count; ++i) {
        // The comma goes before each member except the first, since JSON allows none at the end.
        if (i) text += ',';
        text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += "}";
    const auto start = std::chrono::steady_clock::now();
    auto v = qev::json::read(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as_object()->size(), count);
    EXPECT_EQ(v->as_object()->first_duplicate(), std::nullopt);
    // The comparison and the duplicate search above fall inside the timed span too, so a quadratic
    // version of either would also go over the limit.
    EXPECT_TRUE(*v == *v);
    // Quadratic reading took tens of seconds here; linear takes a fraction of one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
