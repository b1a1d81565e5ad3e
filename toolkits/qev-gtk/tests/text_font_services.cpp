// Font descriptions from font requests, text measurement and the
// installed family list, against the machine's real fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qev_gtk_test/gtk_test_support.hpp"
#include "text/font_services.hpp"

namespace {

using qev_gtk::text::FontSpec;

// Copies of the fields under test, because the Pango description they come from is freed before
// describe() returns. The size is in Pango units, 1024 to one unit of font size.
struct Described {
    std::string family;
    PangoWeight weight;
    PangoStyle style;
    int size;
};
Described describe(const FontSpec& spec, double size) {
    // The caller owns the returned description, so it has to be freed here once everything needed
    // has been copied out.
    PangoFontDescription* d = qev_gtk::text::font_description(spec, size);
    // This pointer belongs to the description and is null when no family is set. It is copied into
    // a std::string before the free, with null turned into an empty string.
    const char* family = pango_font_description_get_family(d);
    Described out{family ? family : "", pango_font_description_get_weight(d),
                  pango_font_description_get_style(d), pango_font_description_get_size(d)};
    // An absolute size is in device units, so Pango does not scale it by the screen resolution as
    // it does with points. This is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(d));
    pango_font_description_free(d);
    return out;
}

TEST(GtkFontServices, DescriptionsTakeFamilyWeightStyleAndAbsoluteSize) {
    qev_gtk_test::init_gtk();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        FontSpec spec;
        PangoWeight weight;
        PangoStyle style;
    };
    // Zero, negative and NaN weights fall back to normal, and 1e9 stops at the heaviest listed
    // weight. The rows do not follow Pango's own order: 100 gives ULTRALIGHT (200 in Pango) and
    // 150 gives THIN (100 in Pango).
    const Case cases[] = {
        {{"Serif", 0, false}, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},
        {{"Serif", -5, true}, PANGO_WEIGHT_NORMAL, PANGO_STYLE_ITALIC},
        {{"Serif", nan, false}, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},
        {{"Serif", 150, false}, PANGO_WEIGHT_THIN, PANGO_STYLE_NORMAL},
        {{"Serif", 100, false}, PANGO_WEIGHT_ULTRALIGHT, PANGO_STYLE_NORMAL},
        {{"Serif", 350, false}, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},
        {{"Serif", 700, false}, PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL},
        {{"Serif", 1e9, false}, PANGO_WEIGHT_ULTRAHEAVY, PANGO_STYLE_NORMAL},
    };
    for (const Case& c : cases) {
        const Described d = describe(c.spec, 12.5);
        EXPECT_EQ(d.family, "Serif");
        EXPECT_EQ(d.weight, c.weight) << c.spec.weight_number;
        EXPECT_EQ(d.style, c.style);
        // 12.5 times PANGO_SCALE (1024) is 12800, so the fraction of the size survives.
        EXPECT_EQ(d.size, 12800);
    }
}

TEST(GtkFontServices, AnEmptyFamilyTakesTheDesktopFontsFamily) {
    qev_gtk_test::init_gtk();
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_NE(settings, nullptr);
    gchar* saved = nullptr;
    // g_object_get hands over a newly allocated string, which is freed at the end of the test.
    g_object_get(settings, "gtk-font-name", &saved, nullptr);
    g_object_set(settings, "gtk-font-name", "Cantarell 11", nullptr);
    EXPECT_EQ(describe(FontSpec{}, 11).family, "Cantarell");
    // A font name that is only a number sets a size and no family. describe() turns a null family
    // into an empty string, so either form passes.
    g_object_set(settings, "gtk-font-name", "11", nullptr);
    EXPECT_EQ(describe(FontSpec{}, 11).family, "");
    // The default settings object is shared by the whole process, so later tests would see the
    // changed font without this. The checks above are EXPECTs so that a failure still reaches this
    // line.
    g_object_set(settings, "gtk-font-name", saved, nullptr);
    g_free(saved);
}

TEST(GtkFontServices, MeasurementGrowsWithTextAndSize) {
    qev_gtk_test::init_gtk();
    // This is the core's FontSpec, a different type from the one describe() takes.
    const qev_core::tree::FontSpec font{std::string("Sans"), 255, 255};
    const auto small = qev_gtk::text::measure_text("Hello", font, 10);
    const auto longer = qev_gtk::text::measure_text("Hello Hello", font, 10);
    const auto large = qev_gtk::text::measure_text("Hello", font, 20);
    EXPECT_GT(small.logical_width, 0);
    EXPECT_GT(small.ink_width, 0);
    EXPECT_GT(longer.logical_width, small.logical_width);
    // Doubling the size only roughly doubles the height, since metrics of real fonts can be
    // rounded. Ratios from 1.75 to 2.25 pass.
    EXPECT_NEAR(large.logical_height / small.logical_height, 2.0, 0.25);
    EXPECT_GT(small.cap_height, 0);
    EXPECT_LT(small.cap_height, small.baseline);
    EXPECT_LE(small.baseline, small.logical_height);
    // The capital's height does not depend on the measured text.
    EXPECT_DOUBLE_EQ(qev_gtk::text::measure_text("x", font, 10).cap_height, small.cap_height);
    // Empty text has no width but still has the height of a line.
    const auto empty = qev_gtk::text::measure_text("", font, 10);
    EXPECT_EQ(empty.logical_width, 0);
    EXPECT_GT(empty.logical_height, 0);
}

TEST(GtkFontServices, FamiliesListTheirFacesWithWeightIndexes) {
    qev_gtk_test::init_gtk();
    const auto families = qev_gtk::text::font_families();
    // Stops here on an empty list, because the loop below would then check nothing.
    ASSERT_FALSE(families.empty());
    bool some_regular = false;
    for (const auto& family : families) {
        EXPECT_FALSE(family.name.empty());
        for (const auto& face : family.faces) {
            EXPECT_FALSE(face.name.empty()) << family.name;
            EXPECT_LE(face.weight_index, 8);
            // Index 3 is the regular weight, 400. One upright regular face among all the families
            // is enough, as a single family may well lack one.
            some_regular = some_regular || (face.weight_index == 3 && !face.italic);
        }
    }
    EXPECT_TRUE(some_regular);
}

TEST(GtkFontServices, FaceWeightsAndGeneratedNames) {
    // Values between the hundreds, such as 350 and 380, pass through unrounded. Those outside the
    // range are clamped: 50 becomes 100 and 950 becomes 900.
    const std::pair<int, uint16_t> weights[] = {{PANGO_WEIGHT_THIN, 100},
                                                {PANGO_WEIGHT_SEMILIGHT, 350},
                                                {PANGO_WEIGHT_BOOK, 380},
                                                {PANGO_WEIGHT_ULTRABOLD, 800},
                                                {PANGO_WEIGHT_ULTRAHEAVY, 900},
                                                {50, 100},
                                                {950, 900}};
    for (const auto& [pango, number] : weights)
        EXPECT_EQ(qev_gtk::text::face_weight_number(pango), number) << pango;
    // The first argument is a weight index, not a Pango weight: 6 is bold and 0 is the lightest
    // step.
    EXPECT_EQ(qev_gtk::text::generated_face_name(6, true), "Bold Italic");
    EXPECT_EQ(qev_gtk::text::generated_face_name(0, false), "Ultra Light");
}

}  // namespace
