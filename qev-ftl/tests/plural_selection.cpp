// Select expressions pick variants by exact key first, then by the
// locale's cardinal plural category, then the default.
#include <gtest/gtest.h>

#include "format_helpers.hpp"

namespace {

using qev_ftl::Arguments;
using qev_ftl::number_value;
using qev_ftl_test::format;
using qev_ftl_test::make_bundle;

// Formats select expressions in several locales and reads the chosen variant off the text. In this
// shared source each variant's text is its own key, so the output names the category that was
// picked. The tests after the first cover visible fraction digits, exact keys, text selectors and
// the fall to the default.
constexpr std::string_view categories = R"(
n = { $n ->
    [zero] zero
    [one] one
    [two] two
    [few] few
    [many] many
   *[other] other
}
)";

TEST(PluralSelection, CardinalCategoriesPerLocale) {
    // Rules differ for the same number: 0 is "one" in French, "zero" in Arabic and "other" in
    // English. Russian 21 is "one" because it ends in 1 but not in 11.
    struct Case {
        const char* locale;
        double n;
        const char* expected;
    } cases[] = {
        {"en", 1, "one"},   {"en", 0, "other"}, {"en", 2, "other"},   {"fr", 0, "one"},
        {"fr", 1, "one"},   {"fr", 2, "other"}, {"ar", 0, "zero"},    {"ar", 2, "two"},
        {"ar", 3, "few"},   {"ar", 11, "many"}, {"ar", 100, "other"}, {"ja", 1, "other"},
        {"ja", 0, "other"}, {"ru", 21, "one"},  {"ru", 5, "many"},    {"en", 1.5, "other"},
    };
    for (const auto& c : cases) {
        auto bundle = make_bundle(c.locale, categories);
        auto out = format(bundle, "n", Arguments().set("n", number_value(c.n)));
        EXPECT_EQ(out.text, c.expected) << c.locale << " " << c.n;
        EXPECT_TRUE(out.errors.empty());
    }
}

TEST(PluralSelection, VisibleFractionDigitsDecideTheCategory) {
    // "1.0" has a visible fraction digit: English gives it "other".
    auto bundle = make_bundle("en", R"(
literal = { 1.0 ->
    [one] one
   *[other] other
}
)");
    EXPECT_EQ(format(bundle, "literal").text, "other");
    // The value is the same 1 in both checks below; only the minimum of one fraction digit moves
    // it from "one" to "other".
    qev_ftl::Number one_point_zero{1, {}};
    one_point_zero.options.minimum_fraction_digits = 1;
    EXPECT_EQ(bundle.plural_category(one_point_zero), "other");
    EXPECT_EQ(bundle.plural_category(qev_ftl::Number{1, {}}), "one");
}

TEST(PluralSelection, ExactNumberKeyBeatsCategoryWhereverItStands) {
    auto bundle = make_bundle("en", R"(
category-first = { $n ->
    [one] category
    [1] exact
   *[other] other
}
text-key = { $kind ->
    [one] text one
   *[other] other
}
)");
    // 1 matches both [one] and [1] in English, and the exact key wins although it stands second; 7
    // matches neither and takes the default.
    EXPECT_EQ(format(bundle, "category-first", Arguments().set("n", number_value(1))).text,
              "exact");
    EXPECT_EQ(format(bundle, "category-first", Arguments().set("n", number_value(7))).text,
              "other");
    // Text selectors match keys literally and never by plural category.
    EXPECT_EQ(format(bundle, "text-key", Arguments().set("kind", std::string("one"))).text,
              "text one");
    // The text "1" is not read as a number, so it does not reach [one] through the plural rules.
    EXPECT_EQ(format(bundle, "text-key", Arguments().set("kind", std::string("1"))).text, "other");
}

TEST(PluralSelection, UnknownLocaleAndFailedSelectorUseDefault) {
    auto unknown = make_bundle("qq-invalid-@@", categories);
    // The same number gives "one" in English, so this shows that an unusable tag does not borrow
    // the English rules.
    EXPECT_EQ(format(unknown, "n", Arguments().set("n", number_value(1))).text, "other");

    auto bundle = make_bundle("en", categories);
    auto out = format(bundle, "n");
    // A failed selector leaves no placeholder in the text: the default variant is shown and the
    // error is still reported.
    EXPECT_EQ(out.text, "other");
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].message, "Unknown variable: $n");
}

}  // namespace
