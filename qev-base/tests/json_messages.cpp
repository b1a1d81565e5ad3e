// Decoding messages and the renderings of offending values, exactly.
#include "qev/json_messages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "qev/json_reader.hpp"

namespace {

using qev::json::Value;

TEST(JsonMessages, RenderOffendingValues) {
    struct Case {
        const char* json;
        const char* rendering;
    } cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"3", "integer `3`"},
        {"-1", "integer `-1`"},
        {"4294967296", "integer `4294967296`"},
        {"2.0", "floating point `2.0`"},
        {"0.5", "floating point `0.5`"},
        {"1e3", "floating point `1000.0`"},
        {"1e300", "floating point `1e+300`"},
        {"18446744073709551616", "floating point `18446744073709551616.0`"},
        {R"("x")", R"(string "x")"},
        {R"("a\"b\\c\n\u0001")", R"(string "a\"b\\c\n\u{1}")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        auto v = qev::json::read(c.json);
        // A failed read has no value, so the test must stop here before the result is
        // dereferenced.
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(qev::json::render(*v), c.rendering) << c.json;
    }
}

// The type and value templates take text that is already rendered, so the offending value goes
// through render first. The element count is worded separately because only 1 takes the singular.
TEST(JsonMessages, TemplatesFilledExactly) {
    constexpr std::array<std::string_view, 3> ops = {"wait_for", "wait_idle", "tap"};
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        {qev::json::missing_field("op"), "missing field `op`"},
        {qev::json::duplicate_field("id"), "duplicate field `id`"},
        {qev::json::invalid_type(qev::json::render(Value(3)), "variant identifier"),
         "invalid type: integer `3`, expected variant identifier"},
        {qev::json::invalid_value(qev::json::render(Value(-1)), "a size"),
         "invalid value: integer `-1`, expected a size"},
        {qev::json::invalid_length(2, "1 element in sequence"),
         "invalid length 2, expected 1 element in sequence"},
        {qev::json::invalid_length(0, qev::json::elements_in_sequence(0)),
         "invalid length 0, expected 0 elements in sequence"},
        {qev::json::elements_in_sequence(1), "1 element in sequence"},
        {qev::json::unknown_variant("Tap", ops),
         "unknown variant `Tap`, expected one of `wait_for`, `wait_idle`, `tap`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(JsonMessages, FailureAfterAValueNamesThePlaceAfterIt) {
    // The second argument is the nesting limit, far above the two levels used here.
    qev::json::Reader reader("{\"step\": {\"op\": 3}}", 128);
    ASSERT_TRUE(reader.begin_object());
    ASSERT_EQ(*reader.next_key(), "step");
    ASSERT_TRUE(reader.begin_object());
    ASSERT_EQ(*reader.next_key(), "op");
    // The value has to be read before fail is called, because the error takes the cursor's place
    // at that moment. Calling it first would name an earlier column.
    auto op = reader.read_value();
    ASSERT_TRUE(op);
    auto error = reader.fail(qev::json::invalid_type(qev::json::render(*op), "variant identifier"));
    // The digit 3 is the 17th character of the text, so the cursor after it stands at column 18.
    EXPECT_EQ(error.text(),
              "invalid type: integer `3`, expected variant identifier at line 1 column 18");
}

}  // namespace
