// Markup of styled runs and of the styled label's outer span: escapes, runs
// that do not fit, sizes and colours, escaped attribute values, and number
// text that does not follow the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "text/label_font.hpp"
#include "text/label_style.hpp"
#include "text/span_markup.hpp"

namespace {

using qev_gtk::text::LabelFont;
using qev_gtk::text::Rgba;
using qev_gtk::text::TextRun;

// Makes an unstyled run over the bytes from start up to but not including end. Offsets count UTF-8
// bytes, not characters.
TextRun run(std::size_t start, std::size_t end) {
    TextRun r;
    r.start = start;
    r.end = end;
    return r;
}

std::string escaped(std::string_view text) {
    // The prefix shows that escape_markup() appends to the string and does not replace what is
    // already there.
    std::string out = "keep:";
    qev_gtk::text::escape_markup(text, out);
    return out;
}

TEST(GtkTextMarkup, EscapesTheFiveMarkupCharactersOnly) {
    EXPECT_EQ(escaped("a<b & \"c\""), "keep:a&lt;b &amp; &quot;c&quot;");
    // The newline and the two bytes of the é pass through untouched, and the apostrophe becomes a
    // numeric reference.
    EXPECT_EQ(escaped("it's\n>x\xc3\xa9"), "keep:it&#39;s\n&gt;x\xc3\xa9");
    // With no runs, span_markup() returns just the escaped text, without a span around it.
    EXPECT_EQ(qev_gtk::text::span_markup("a<b & \"c\"", {}, 13), "a&lt;b &amp; &quot;c&quot;");
}

TEST(GtkTextMarkup, RunsBecomeSpansAndTagsInOrder) {
    const Rgba red{1, 0, 0, 1};
    struct Case {
        const char* name;
        TextRun run;
        const char* text;
        const char* expected;
    };
    TextRun bold_italic_red = run(0, 4);
    bold_italic_red.font.weight = 6;
    bold_italic_red.font.italic = true;
    bold_italic_red.foreground = red;
    TextRun mono = run(0, 5);
    mono.font.monospace = true;
    // Bytes 6 to 11 are "world". Its size is the base size times the scale: 13 * 1.5 * 1024 =
    // 19968.
    TextRun scaled = run(6, 11);
    scaled.font.scale = 1.5;
    // A run with its own size scales that size and ignores the base: 20 * 0.5 * 1024 = 10240.
    TextRun own_size = run(0, 5);
    own_size.font.preset = qev_spec::TextStyle::Sized;
    own_size.font.size = 20;
    own_size.font.scale = 0.5;
    // Index 4 adds no tag at all, and index 5 is the first expected to give bold.
    TextRun medium = run(0, 5);
    medium.font.weight = 4;
    TextRun semibold = run(0, 5);
    semibold.font.weight = 5;
    TextRun all = run(0, 5);
    // The link holds an ampersand and quotes, which must be escaped inside the href attribute.
    all.link = "https://x/?a=1&b=\"2\"";
    all.background = Rgba{0.5, 1.2, -1, 1};
    all.underline = true;
    all.strikethrough = true;
    // A NaN scale ends up as 1024, one point, so the markup still holds a valid number.
    TextRun nan_scale = run(0, 5);
    nan_scale.font.scale = std::numeric_limits<double>::quiet_NaN();
    // The nesting is fixed from the outside in: link, span, bold, italic, and likewise link, span,
    // underline, strikethrough. The strings are compared exactly, so a change of order fails even
    // where it would look the same on screen.
    const Case cases[] = {
        {"bold italic red", bold_italic_red, "Hello world",
         "<span foreground=\"#ff0000\"><b><i>Hell</i></b></span>o world"},
        {"monospace only", mono, "Hello world",
         "<span font_family=\"monospace\">Hello</span> world"},
        {"scale on base 13", scaled, "Hello world", "Hello <span size=\"19968\">world</span>"},
        {"font with its own size", own_size, "Hello", "<span size=\"10240\">Hello</span>"},
        {"medium is not bold", medium, "Hello", "Hello"},
        {"semibold is bold", semibold, "Hello", "<b>Hello</b>"},
        {"link, background, underline, strike", all, "Hello",
         "<a href=\"https://x/?a=1&amp;b=&quot;2&quot;\"><span background=\"#7fff00\">"
         "<u><s>Hello</s></u></span></a>"},
        {"scale not a number", nan_scale, "Hello", "<span size=\"1024\">Hello</span>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qev_gtk::text::span_markup(c.text, {c.run}, 13), c.expected) << c.name;
}

TEST(GtkTextMarkup, RunsThatDoNotFitLeaveTheirTextUnstyled) {
    // "aé b": é is two bytes at 1..3.
    const std::string text = "a\xc3\xa9 b";
    auto bold = [](std::size_t start, std::size_t end) {
        TextRun r = run(start, end);
        r.font.weight = 6;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        std::string expected;
    };
    // The text is five bytes: a at 0, é at 1 and 2, the space at 3 and b at 4. A run that cuts the
    // é, runs backwards or ends past 5 is dropped whole, not trimmed to fit. The row with a
    // skipped run shows that dropping one does not disturb the run after it.
    const Case cases[] = {
        {"ends inside a character", {bold(0, 2)}, text},
        {"starts inside a character", {bold(2, 4)}, text},
        {"reversed", {bold(3, 1)}, text},
        {"past the end", {bold(4, 9)}, text},
        {"skipped run then a good one", {bold(0, 2), bold(4, 5)}, "a\xc3\xa9 <b>b</b>"},
        {"two runs with a gap", {bold(0, 1), bold(4, 5)}, "<b>a</b>\xc3\xa9 <b>b</b>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qev_gtk::text::span_markup(text, c.runs, 13), c.expected) << c.name;
}

TEST(GtkTextMarkup, ColourChannelsTruncateAndClamp) {
    // 0.5 * 255 is 127.5 and truncates to 7f. 1.2 is clamped to ff and -1 to 00.
    EXPECT_EQ(qev_gtk::text::markup_colour(Rgba{0.5, 1.2, -1, 1}), "#7fff00");
    // NaN becomes 00, and 0.999 * 255 = 254.7 truncates to fe. The alpha does not appear in the
    // text.
    EXPECT_EQ(
        qev_gtk::text::markup_colour(Rgba{std::numeric_limits<double>::quiet_NaN(), 1.0, 0.999, 0}),
        "#00fffe");
}

TEST(GtkTextMarkup, WeightNumbersMapToIndexes) {
    // The number is rounded to the nearest hundred with halves going up, divided by 100 and
    // lowered by one, then kept within 0 to 8. So 249 gives 1, 350 gives 3 and 850 gives 8, while
    // 0 and 65535 stop at the two ends.
    const std::pair<uint16_t, uint8_t> cases[] = {{0, 0},   {100, 0}, {149, 0},  {150, 1},
                                                  {249, 1}, {350, 3}, {400, 3},  {849, 7},
                                                  {850, 8}, {900, 8}, {65535, 8}};
    for (const auto& [number, index] : cases)
        EXPECT_EQ(qev_gtk::text::weight_index(number), index) << number;
}

// The cast also allows numbers that have no named style, which the preset table below uses for 13.
LabelFont preset(uint64_t number) {
    LabelFont font;
    font.preset = static_cast<qev_spec::TextStyle>(number);
    return font;
}

TEST(GtkTextMarkup, OuterSpanCarriesFontAndColour) {
    LabelFont family = preset(12);
    family.size = 9.5;
    family.family = "Odd \"Sans\" <1>";
    family.italic = true;
    family.tabular_numbers = true;
    family.weight = 1;
    LabelFont huge = preset(11);
    // 1e12 points in Pango units is far beyond an int, so the size is expected to stop at
    // 2147483647.
    huge.size = 1e12;
    LabelFont undefined = preset(11);
    // A NaN size is expected to come out as 0.
    undefined.size = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        LabelFont font;
        std::optional<Rgba> colour;
        const char* expected;
    };
    // Colours round here, unlike in the runs' markup: 0.5 * 255 = 127.5 gives 80, not 7f. Alpha
    // truncates instead: 0.5 * 65535 = 32767.5 gives 32767, where the attribute form of a plain
    // label gives 32768. A negative alpha gives 0, and an opaque colour has no alpha entry.
    const Case cases[] = {
        {"body preset", preset(6), std::nullopt, "<span size=\"13312\" weight=\"400\">x</span>"},
        {"preset 4 is semibold", preset(4), std::nullopt,
         "<span size=\"13312\" weight=\"600\">x</span>"},
        {"family escaped, italic, tabular, thin", family, std::nullopt,
         "<span font_family=\"Odd &quot;Sans&quot; &lt;1&gt;\" size=\"9728\" weight=\"100\" "
         "style=\"italic\" font_features=\"tnum 1\">x</span>"},
        {"colour rounds, opaque has no alpha", preset(6), Rgba{1.0, 0.5, 0.0, 1.0},
         "<span size=\"13312\" weight=\"400\" foreground=\"#ff8000\">x</span>"},
        {"alpha truncates", preset(6), Rgba{2, -1, 0.2, 0.5},
         "<span size=\"13312\" weight=\"400\" foreground=\"#ff0033\" alpha=\"32767\">x</span>"},
        {"negative alpha", preset(6), Rgba{0, 0, 0, -3},
         "<span size=\"13312\" weight=\"400\" foreground=\"#000000\" alpha=\"0\">x</span>"},
        {"size saturates", huge, std::nullopt, "<span size=\"2147483647\" weight=\"400\">x</span>"},
        {"undefined size", undefined, std::nullopt, "<span size=\"0\" weight=\"400\">x</span>"},
    };
    // Even with no runs the text gets the outer span, since that is where the label's font goes.
    for (const Case& c : cases)
        EXPECT_EQ(qev_gtk::text::styled_text_markup("x", {}, c.font, c.colour), c.expected)
            << c.name;
}

// Each named style is the preset of its number: its size and default weight.
TEST(GtkTextMarkup, EachTextStyleIsThePresetOfItsNumber) {
    using qev_spec::TextStyle;
    struct Case {
        TextStyle style;
        uint64_t number;
        double points;
        int weight;
    };
    // Number 13 has no named style and gets the body's size and weight. Sized and Family show 9
    // points because they read the size set in the loop.
    const Case cases[] = {
        {TextStyle::Display, 0, 26, 400},      {TextStyle::Title, 1, 22, 400},
        {TextStyle::Subtitle, 2, 17, 400},     {TextStyle::Heading, 3, 15, 400},
        {TextStyle::Strong, 4, 13, 600},       {TextStyle::Small, 5, 11, 400},
        {TextStyle::Body, 6, 13, 400},         {TextStyle::Secondary, 7, 12, 400},
        {TextStyle::SectionTitle, 8, 10, 400}, {TextStyle::Detail, 9, 10, 400},
        {TextStyle::Fine, 10, 10, 400},        {TextStyle::Sized, 11, 9, 400},
        {TextStyle::Family, 12, 9, 400},       {static_cast<TextStyle>(13), 13, 13, 400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint64_t>(c.style), c.number);
        LabelFont font = preset(c.number);
        font.size = 9;  // read only by the styles that carry their own size
        EXPECT_EQ(qev_gtk::text::preset_size_points(font), c.points) << c.number;
        // No weight is set on the font, so this follows the preset's default through its index to
        // the Pango weight.
        EXPECT_EQ(qev_gtk::text::pango_weight_of_index(qev_gtk::text::effective_weight_index(font)),
                  c.weight)
            << c.number;
    }
    EXPECT_EQ(LabelFont{}.preset, TextStyle::Body);
}

TEST(GtkTextMarkup, ScaledRunsUseTheLabelsSize) {
    TextRun r = run(0, 1);
    r.font.scale = 2.0;
    // The run scales the label's 26 points, not a fixed base: 26 * 1024 = 26624 outside and twice
    // that, 53248, inside.
    EXPECT_EQ(qev_gtk::text::styled_text_markup("ab", {r}, preset(0), std::nullopt),
              "<span size=\"26624\" weight=\"400\"><span size=\"53248\">a</span>b</span>");
}

TEST(GtkTextMarkup, NumbersIgnoreACommaDecimalLocale) {
    // setlocale() returns storage that a later call may overwrite, so the name is copied at once.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale() changes nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale here";
    TextRun r = run(0, 1);
    r.font.scale = 1.5;
    r.foreground = Rgba{0, 0, 0, 0.25};
    LabelFont font = preset(11);
    font.size = 12.75;
    // The inputs are fractions, so a number formatted by the locale would show a comma. The
    // label's size is 12.75 * 1024 = 13056 and the run's is 1.5 times that, 19584. The alpha is
    // 0.75 * 65535 truncated to 49151, while the run's own alpha of 0.25 is not written.
    const std::string markup =
        qev_gtk::text::styled_text_markup("ab", {r}, font, Rgba{0.1, 0.2, 0.3, 0.75});
    // The locale belongs to the whole process, so it is put back before the check and before any
    // later test.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(markup,
              "<span size=\"13056\" weight=\"400\" foreground=\"#1a334d\" alpha=\"49151\">"
              "<span foreground=\"#000000\" size=\"19584\">a</span>b</span>");
}

}  // namespace
