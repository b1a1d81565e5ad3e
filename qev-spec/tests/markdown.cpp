// Inline markdown: marker handling, nesting, literals, links, and the run
// invariants the label and the toolkit rely on, also for random input.
#include "qev_spec/markdown.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using qev_spec::TextRun;
using qev_spec::markdown::parse_inline;

// A compact picture of a run: "[s,e)" followed by b (bold), i, m (mono),
// s (struck), and "->target" for links.
std::string describe(const TextRun& r) {
    // The letters come in a fixed order, so an expected string must keep it: "[2,3)bi", never
    // "[2,3)ib".
    std::string out = "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
    if (r.font.weight == qev_spec::kBoldWeight) out += "b";
    if (r.font.italic) out += "i";
    if (r.font.monospace) out += "m";
    if (r.strikethrough) out += "s";
    // A link with an empty target still prints "->", which is how "[t]()" is told from plain text.
    if (r.link) out += "->" + *r.link;
    return out;
}

std::vector<std::string> describe(const std::vector<TextRun>& runs) {
    std::vector<std::string> out;
    for (const TextRun& r : runs) out.push_back(describe(r));
    return out;
}

// The offsets in runs count bytes of the parsed text, not of the input. In "é ü" the first letter
// takes two bytes and the space one, so the second letter is [3,5).
struct Case {
    const char* input;
    const char* text;
    std::vector<std::string> runs;
};

TEST(InlineMarkdown, MarkersNestingAndLiterals) {
    // Unstyled text gets no run: "_x_ and *y*" leaves a gap from 1 to 6. A style change splits a
    // run, so bold around an italic letter gives three. A marker without its partner stays in the
    // text as written, and a link with empty text vanishes without a run.
    const std::vector<Case> cases = {
        {"plain text", "plain text", {}},
        {"**a *b* c**", "a b c", {"[0,2)b", "[2,3)bi", "[3,5)b"}},
        {"__x__", "x", {"[0,1)b"}},
        {"**x**", "x", {"[0,1)b"}},
        {"*x_", "*x_", {}},
        {"_x_ and *y*", "x and y", {"[0,1)i", "[6,7)i"}},
        {"2 * 3", "2 * 3", {}},
        {"~~old~~", "old", {"[0,3)s"}},
        {"a ~ b", "a ~ b", {}},
        {"`*x*`", "*x*", {"[0,3)m"}},
        {"`a\\`b`", "a`b", {"[0,3)m"}},
        {"\\*", "*", {}},
        {"\\a", "\\a", {}},
        {"[t]( u )", "t", {"[0,1)->u"}},
        {"[t] (u)", "[t] (u)", {}},
        {"[t]()", "t", {"[0,1)->"}},
        {"x[](u)y", "xy", {}},
        {"see [**the** docs](#help) now", "see the docs now", {"[4,7)b->#help", "[7,12)->#help"}},
        {"é *ü*", "é ü", {"[3,5)i"}},
        {"**open", "**open", {}},
        {"# title\n- item", "# title\n- item", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_inline(c.input);
        EXPECT_EQ(parsed.text, c.text) << c.input;
        EXPECT_EQ(describe(parsed.runs), c.runs) << c.input;
    }
}

// A link forms only when its text ends at the link's own "]", and scanning
// goes on after the text actually consumed, so nothing is read twice.
TEST(InlineMarkdown, LinksEndAtTheirOwnBracket) {
    // In "[a *b](c)* d" the emphasis opened inside the bracket closes only after "(c)", so the "]"
    // lies within it and no link forms. The brackets stay as text and the italic run covers
    // "b](c)", bytes 3 to 8. In "[[[a](b)" only the innermost bracket becomes a link.
    const std::vector<Case> cases = {
        {"[[[a](b)", "[[a", {"[2,3)->b"}},
        {"[*]()*[[a]", "[]()[[a]", {"[1,4)i"}},
        {"[\\](]x)", "[](]x)", {}},
        {"[a *b](c)* d", "[a b](c) d", {"[3,8)i"}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_inline(c.input);
        EXPECT_EQ(parsed.text, c.text) << c.input;
        EXPECT_EQ(describe(parsed.runs), c.runs) << c.input;
    }
}

// Inputs that once took exponential time, grew the text or exhausted the
// stack: each now yields a text no longer than itself.
TEST(InlineMarkdown, HostileInputsStayBounded) {
    std::string brackets = std::string(5000, '[') + "a](b)";
    std::string rereads;
    for (int i = 0; i < 2000; ++i) rereads += "[*]()*[[a]";
    std::string nested;
    // Opens 40000 markers and closes none; the next string adds the closers in mirrored order, so
    // that each opener has a partner at full depth.
    for (int i = 0; i < 20000; ++i) nested += "*_";
    std::string closed = nested + "x";
    for (int i = 0; i < 20000; ++i) closed += "_*";
    for (const std::string& input : {brackets, rereads, nested, closed}) {
        const auto parsed = parse_inline(input);
        // Only the length is checked here, as the exact text beyond the nesting bound is not laid
        // down by this test.
        EXPECT_LE(parsed.text.size(), input.size());
    }
    EXPECT_EQ(parse_inline(brackets).text, std::string(4999, '[') + "a");
    // Within the nesting bound every level is kept.
    const auto ten = parse_inline("*_*_*_*_*_x_*_*_*_*_*");
    EXPECT_EQ(ten.text, "x");
    EXPECT_EQ(describe(ten.runs), std::vector<std::string>{"[0,1)i"});
}

TEST(InlineMarkdown, RunsCarryTheBaseStyleAndTheLinkLook) {
    qev_spec::LabelFont base;
    base.preset = qev_spec::TextStyle::SectionTitle;
    base.tabular_numbers = true;
    const auto parsed = parse_inline("*a* [b](u)", base);
    // Stops the test if the count is wrong, since the lines below index both runs.
    ASSERT_EQ(parsed.runs.size(), 2u);
    // Compares the preset by number, so moving SectionTitle within its enumeration fails here even
    // though the style is still carried over.
    EXPECT_EQ(std::to_underlying(parsed.runs[0].font.preset), 8u);
    EXPECT_TRUE(parsed.runs[0].font.tabular_numbers);
    EXPECT_EQ(parsed.runs[0].font.weight, qev_spec::kDefaultWeight);
    EXPECT_FALSE(parsed.runs[0].foreground.has_value());
    const TextRun& link = parsed.runs[1];
    // The link gets its own colour and underline, while the italic run above leaves its colour
    // unset.
    EXPECT_EQ(link.foreground, (qev_spec::Rgba{0.0, 0.478, 1.0, 1.0}));
    EXPECT_TRUE(link.underline);
    EXPECT_FALSE(link.background.has_value());
    EXPECT_EQ(link.font.scale, 1.0);
}

// UTF-8 continuation bytes have the form 10xxxxxx, which the mask picks out. Position 0 and the
// end of the text count as boundaries, so a run that ends with the text is accepted without
// reading past it.
bool is_continuation(const std::string& s, std::size_t at) {
    return at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
}

TEST(InlineMarkdown, RandomInputKeepsRunsSortedDisjointAndOnCharacterBoundaries) {
    // Mostly markers, so that openers and closers meet often within 24 picks. The two-byte and
    // three-byte characters make a wrongly placed run end visible.
    const std::vector<std::string> alphabet = {"*", "_", "~", "`", "\\", "[",  "]",  "(", ")",
                                               " ", "a", "b", "é", "漢", "**", "~~", "\n"};
    // The fixed seed repeats the same inputs on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261221);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        for (int n = length(random); n > 0; --n) input += alphabet[pick(random)];
        const auto parsed = parse_inline(input);
        ASSERT_LE(parsed.text.size(), input.size()) << input;
        std::size_t previous_end = 0;
        for (const TextRun& r : parsed.runs) {
            ASSERT_LT(r.start, r.end) << input;
            // Starting no earlier than the previous end gives both order and disjointness.
            // Touching runs such as [0,2) and [2,3) are allowed, empty ones are not.
            ASSERT_GE(r.start, previous_end) << input;
            ASSERT_LE(r.end, parsed.text.size()) << input;
            ASSERT_FALSE(is_continuation(parsed.text, r.start)) << input;
            ASSERT_FALSE(is_continuation(parsed.text, r.end)) << input;
            previous_end = r.end;
        }
    }
}

}  // namespace
