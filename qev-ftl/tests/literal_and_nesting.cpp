// What the reference trees do not show: the values literals stand for, and
// the bound on nesting that keeps the parser's recursion finite.
#include <gtest/gtest.h>

#include "qev_ftl/parser.hpp"

namespace {

using namespace qev_ftl;

// Parses short sources to check the values of literals, then nests placeables and selects past the
// parser's bound. The helper reaches the expression of a first message whose pattern opens with a
// placeable; any other shape throws and so fails the test. The reference it returns points into
// the Resource, which must outlive it.
const Expression& only_placeable(const Resource& r) {
    const auto& message = std::get<Message>(r.body.at(0));
    return std::get<PatternPlaceable>(message.value->elements.at(0)).expression;
}

TEST(LiteralValues, EscapesResolve) {
    struct Case {
        const char* source;
        const char* value;
    } cases[] = {
        {R"(m = {"\"q\" \\"})", "\"q\" \\"},
        {R"(m = {"\u00e9\u004100"})", "\u00e9A00"},
        {R"(m = {"\U01F602"})", "\U0001F602"},
        {R"(m = {"\UFFFFFF \uD800"})", "\uFFFD \uFFFD"},  // no such characters
        {"m = {\"a\rb\"}", "a\rb"},                       // a lone CR is a character
    };
    for (const auto& c : cases) {
        auto r = parse_resource(c.source);
        ASSERT_EQ(r.junk_count(), 0u) << c.source;
        EXPECT_EQ(std::get<StringLiteral>(only_placeable(r).node).value, c.value) << c.source;
    }
    auto r = parse_resource("m = {-12.050}");
    const auto& n = std::get<NumberLiteral>(only_placeable(r).node);
    EXPECT_EQ(n.value, -12.05);
    // Digits are counted as written: 12.050 has 3, although its value equals 12.05.
    EXPECT_EQ(n.fraction_digits, 3);
}

TEST(Nesting, DeepPlaceablesBecomeJunkWithoutExhaustingTheStack) {
    auto nested = [](int depth, const char* open, const char* close) {
        std::string s = "deep = ";
        for (int i = 0; i < depth; ++i) s += open;
        s += "1";
        for (int i = 0; i < depth; ++i) s += close;
        return s + "\nafter = ok\n";
    };
    for (auto [open, close] : {std::pair{"{", "}"}, std::pair{"{F(", ")}"}}) {
        auto within = parse_resource(nested(max_nesting_depth / 2 - 1, open, close));
        EXPECT_EQ(within.junk_count(), 0u) << open;
        auto beyond = parse_resource(nested(100000, open, close));
        // The junk has to end before the next entry, so that parsing resumes there and "after" is
        // still a message.
        ASSERT_EQ(beyond.body.size(), 2u) << open;
        EXPECT_TRUE(std::holds_alternative<Junk>(beyond.body[0]));
        EXPECT_EQ(std::get<Message>(beyond.body[1]).id.name, "after");
    }
}

TEST(Nesting, SelectsInsideVariantsCountTowardsTheLimit) {
    // Each level is a select whose only variant, the default, holds the next level; selects(1) has
    // the pattern "{ $n ->\n *[other] x\n}".
    auto selects = [](int depth) {
        std::string s = "deep = ";
        for (int i = 0; i < depth; ++i) s += "{ $n ->\n *[other] ";
        s += "x";
        for (int i = 0; i < depth; ++i) s += "\n}";
        return s + "\nafter = ok\n";
    };
    EXPECT_EQ(parse_resource(selects(max_nesting_depth / 2 - 1)).junk_count(), 0u);
    auto beyond = parse_resource(selects(3000));
    ASSERT_EQ(beyond.body.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Junk>(beyond.body[0]));
    EXPECT_EQ(std::get<Message>(beyond.body[1]).id.name, "after");
}

}  // namespace
