// Span markup, label fonts and attribute lists: escapes, run tags, sizes,
// colours, the escaped font family and locale-independent numbers.
#include <gtest/gtest.h>

#include <clocale>

#include "gtk_test_support.hpp"
#include "qev_gtk/markup.hpp"

namespace {

using namespace qev_gtk;
using props::TextStyle;

TEST(GtkMarkup, EscapesTextAndKeepsLineFeeds) {
    EXPECT_EQ(escape_markup("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(escape_markup("it's\n>"), "it&#39;s\n&gt;");
    // Without runs no tag is added, not even for the size: the base size serves only to work out
    // scaled runs.
    EXPECT_EQ(span_markup("a<b", {}, 13), "a&lt;b");
}

// Byte offsets, with the end exclusive.
TextRun run(std::size_t start, std::size_t end) {
    TextRun r;
    r.start = start;
    r.end = end;
    return r;
}

TEST(GtkMarkup, RunsBecomeSpansAndTags) {
    TextRun bold_red = run(0, 4);
    bold_red.style.weight = 6;
    bold_red.style.italic = true;
    bold_red.foreground = Rgba{1, 0, 0, 1};
    TextRun mono = run(0, 2);
    mono.style.monospace = true;
    TextRun scaled = run(0, 2);
    // Scales the base size of 13: 13 * 1.5 * 1024 = 19968.
    scaled.style.scale = 1.5;
    TextRun own_size = run(0, 2);
    // With a size of its own the base of 13 plays no part: 10 * 2 * 1024 = 20480.
    own_size.style.scale = 2;
    own_size.style.kind = 11;
    own_size.style.size = 10;
    TextRun medium = run(0, 2);
    // The border of the bold tag lies between 4 and 5: this weight stays plain, the next one
    // becomes bold.
    medium.style.weight = 4;
    TextRun semibold = run(0, 2);
    semibold.style.weight = 5;
    TextRun link = run(3, 5);
    // The address goes into a quoted attribute, so its ampersand and quotes must be escaped. The
    // link tag is the outermost, with underline and strikethrough inside it.
    link.link = "https://x.org/?a=1&b=\"2\"";
    link.underline = true;
    link.strikethrough = true;
    TextRun inside_char = run(0, 2);  // ends inside "é"
    struct Case {
        const char* text;
        TextRun r;
        const char* expected;
    };
    const Case cases[] = {
        {"Hello world", bold_red, "<span foreground=\"#ff0000\"><b><i>Hell</i></b></span>o world"},
        {"ab", mono, "<span font_family=\"monospace\">ab</span>"},
        {"ab", scaled, "<span size=\"19968\">ab</span>"},
        {"ab", own_size, "<span size=\"20480\">ab</span>"},
        {"ab", medium, "ab"},
        {"ab", semibold, "<b>ab</b>"},
        {"go here", link,
         "go <a href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\"><u><s>he</s></u></a>re"},
        {"\xc3\xa9t\xc3\xa9", inside_char, "\xc3\xa9t\xc3\xa9"},
        {"ab", run(1, 5), "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(span_markup(c.text, std::span<const TextRun>(&c.r, 1), 13), c.expected) << c.text;
}

TEST(GtkMarkup, HexColoursTruncateAndClamp) {
    // Half of 255 is 127.5, cut down to 127, or 7f. Values outside 0 to 1 are clamped first, so
    // 1.2 gives ff and -1 gives 00.
    EXPECT_EQ(hex_color(Rgba{0.5, 1.2, -1, 1}), "#7fff00");
    // Not-a-number becomes 00, as converting it straight to an integer would be undefined.
    EXPECT_EQ(hex_color(Rgba{std::nan(""), 1, 0, 1}), "#00ff00");
}

TEST(GtkLabelFonts, PresetsWeightsAndOuterSpan) {
    LabelFont preset6;
    EXPECT_EQ(preset_size(preset6), 13);
    EXPECT_EQ(pango_weight_of(preset6), 400);
    LabelFont preset4;
    preset4.style = 4;
    EXPECT_EQ(pango_weight_of(preset4), 600);
    // A weight set explicitly wins over the 600 that this preset brings.
    preset4.weight = 1;
    EXPECT_EQ(pango_weight_of(preset4), 100);
    // Rounds to the nearest hundred, halves upwards, and counts from 0: 149 becomes 100 and index
    // 0, 150 becomes 200 and index 1. Past 900 it stays at 8.
    for (auto [number, index] : {std::pair{100, 0}, std::pair{149, 0}, std::pair{150, 1},
                                 std::pair{350, 3}, std::pair{900, 8}, std::pair{2000, 8}})
        EXPECT_EQ(weight_index(static_cast<uint16_t>(number)), index) << number;

    // The outer span rounds where `hex_color` truncates, so 0.5 is 80 here and not 7f. An opaque
    // colour gets no alpha attribute.
    EXPECT_EQ(styled_text_markup("hi", {}, preset6, Rgba{1.0, 0.5, 0.0, 1.0}),
              "<span size=\"13312\" weight=\"400\" foreground=\"#ff8000\">hi</span>");
    LabelFont custom;
    custom.style = 12;
    custom.size = 20;
    custom.family = "Evil \"<Sans>\"";
    custom.italic = 1;
    custom.tabular = 1;
    // The size is 20 * 1024 = 20480 and the alpha 0.5 * 65535 = 32767.5, cut to 32767. Quotes and
    // angle brackets in the family are escaped so that they cannot end the attribute.
    EXPECT_EQ(styled_text_markup("x", {}, custom, Rgba{0, 0, 0, 0.5}),
              "<span font_family=\"Evil &quot;&lt;Sans&gt;&quot;\" size=\"20480\" weight=\"400\" "
              "style=\"italic\" font_features=\"tnum 1\" foreground=\"#000000\" alpha=\"32767\">"
              "x</span>");
    // The escaped family is markup Pango accepts.
    std::string markup = styled_text_markup("x", {}, custom, std::nullopt);
    EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST(GtkLabelFonts, NumbersIgnoreTheDecimalComma) {
    TextRun scaled = run(0, 2);
    scaled.style.scale = 1.5;
    // The base is chosen to leave a fraction, 13.3 * 1.5 * 1024 = 20428.8, where a decimal comma
    // could slip in.
    const std::string before = span_markup("ab", std::span<const TextRun>(&scaled, 1), 13.3);
    // A null result means that the locale is not installed and the current one is unchanged, so
    // nothing needs restoring before the skip.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
    const std::string after = span_markup("ab", std::span<const TextRun>(&scaled, 1), 13.3);
    // Restored before the comparison, so that later tests do not run under the German locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(before, after);
}

// Splits the printed list into one string per attribute. It takes over the caller's reference and
// drops it at the end, so a list can be passed straight from the function that makes it.
std::vector<std::string> attribute_lines(PangoAttrList* list) {
    std::vector<std::string> out;
    char* text = pango_attr_list_to_string(list);
    std::string all = text;
    g_free(text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        // The last line has no line feed; it ends with the text, and `start` then moves past the
        // end and stops the loop.
        if (end == std::string::npos) end = all.size();
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    pango_attr_list_unref(list);
    return out;
}

TEST(GtkLabelFonts, PlainLabelAttributes) {
    EXPECT_EQ(attribute_lines(text_attribute_list(LabelFont{}, std::nullopt)),
              (std::vector<std::string>{"0 4294967295 size 13312", "0 4294967295 weight normal"}));
    auto with_alpha = attribute_lines(text_attribute_list(LabelFont{}, Rgba{1, 0, 0, 0}));
    // Checked before indexing. Size and weight come first, then the colour and its alpha.
    ASSERT_EQ(with_alpha.size(), 4u);
    EXPECT_EQ(with_alpha[2], "0 4294967295 foreground #ffff00000000");
    // A fully transparent colour is written as alpha 1, not 0.
    EXPECT_EQ(with_alpha[3], "0 4294967295 foreground-alpha 1");
    // An opaque colour needs no alpha entry, which leaves size, weight and foreground.
    EXPECT_EQ(attribute_lines(text_attribute_list(LabelFont{}, Rgba{0, 0, 1, 1})).size(), 3u);
}

TEST(GtkFonts, DescriptionWeightsAndDesktopFamily) {
    qev_gtk_test::init_gtk();
    // This setting belongs to the process and is not put back, so later tests see this font too.
    g_object_set(gtk_settings_get_default(), "gtk-font-name", "Cantarell 11", nullptr);
    PangoFontDescription* d = font_description(FontRequest{"", 150, true}, 12);
    EXPECT_STREQ(pango_font_description_get_family(d), "Cantarell");
    EXPECT_EQ(pango_font_description_get_weight(d), PANGO_WEIGHT_THIN);
    EXPECT_EQ(pango_font_description_get_style(d), PANGO_STYLE_ITALIC);
    // The family comes from the desktop font, but the size is the 12 passed in, not its 11. It is
    // absolute, in device units, so the screen resolution does not scale it as it would points.
    EXPECT_EQ(pango_font_description_get_size(d), 12 * 1024);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(d));
    pango_font_description_free(d);
    auto m = measure_text("Hello", qev_core::tree::FontSpec{}, 20);
    EXPECT_GT(m.logical_width, 0);
    EXPECT_GT(m.cap_height, 0);
    // The baseline is measured from the top of the line, so a capital standing on it cannot be
    // taller than that distance.
    EXPECT_LE(m.cap_height, m.baseline);
    EXPECT_FALSE(font_families().empty());
}

}  // namespace
