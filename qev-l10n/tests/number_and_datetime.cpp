// NUMBER and DATETIME: argument parsing, the rounding and padding done
// before the locale formatter, and date-time values.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>

#include "qev_l10n/catalog.hpp"
#include "qev_l10n/functions.hpp"

namespace {

using namespace qev_l10n;
using qev_ftl::Number;
using qev_ftl::NumberStyle;
using qev_ftl::Value;

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. They change
// default options, and what they leave alone stays at its default.
Number with(double v, void (*set)(qev_ftl::NumberOptions&)) {
    Number n{v, {}};
    set(n.options);
    return n;
}

TEST(NumberFormatting, RoundingAndPaddingTable) {
    LocaleFormatter en("en");
    // Ties go to the even digit: 2.5 gives 2, 3.5 gives 4, and 0.125 as a percentage is 12.5, so
    // 12%. With no options at most three fraction digits remain and trailing zeros go, so 9.9996
    // becomes 10. A negative value that rounds to zero keeps its sign. INT_MAX integer digits are
    // cut to 21, and 1e-300 is written from its short decimal form, not its full binary expansion.
    struct Case {
        Number number;
        std::string text;
    } cases[] = {
        {with(2.5, [](auto& o) { o.maximum_fraction_digits = 0; }), "2"},
        {with(3.5, [](auto& o) { o.maximum_fraction_digits = 0; }), "4"},
        {with(1.23456, [](auto&) {}), "1.235"},
        {with(0.1, [](auto& o) { o.minimum_fraction_digits = 2; }), "0.10"},
        {with(0.125, [](auto& o) { o.style = NumberStyle::percent; }), "12%"},
        {with(7, [](auto& o) { o.minimum_integer_digits = 3; }), "007"},
        {with(1234567.891, [](auto&) {}), "1,234,567.891"},
        {with(1234567, [](auto& o) { o.use_grouping = false; }), "1234567"},
        {with(9.9996, [](auto&) {}), "10"},
        {with(-0.0004, [](auto&) {}), "-0"},
        {with(123456, [](auto& o) { o.maximum_significant_digits = 2; }), "120,000"},
        {with(0.00012345, [](auto& o) { o.maximum_significant_digits = 3; }), "0.000123"},
        {with(1.5, [](auto& o) { o.minimum_significant_digits = 4; }), "1.500"},
        {with(1e21, [](auto&) {}), "1,000,000,000,000,000,000,000"},
        // Digit options beyond their bounds are clamped, never overflow.
        {with(1.5, [](auto& o) { o.minimum_significant_digits = INT_MAX; }),
         "1.50000000000000000000"},
        {with(1e-300, [](auto& o) { o.maximum_significant_digits = INT_MAX; }),
         "0." + std::string(299, '0') + "1"},
        {with(2, [](auto& o) { o.minimum_fraction_digits = INT_MAX; }), "2.00000000000000000000"},
        {with(7, [](auto& o) { o.minimum_integer_digits = INT_MAX; }),
         "000,000,000,000,000,000,007"},
        {with(0.5,
              [](auto& o) {
                  // The minimum applies after scaling by 100: 0.5 becomes 50 and is padded to
                  // 50.0.
                  o.style = NumberStyle::percent;
                  o.minimum_fraction_digits = 1;
              }),
         "50.0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(en.format_number(c.number), c.text) << c.number.value;
    }
    // Infinity has no digits to round or pad, so format returns no text at all.
    EXPECT_EQ(en.format(qev_ftl::number_value(std::numeric_limits<double>::infinity())),
              std::nullopt);
}

TEST(NumberFormatting, LocaleDigitsAndPercentSign) {
    LocaleFormatter de("de");
    // German swaps the two separators: a point groups thousands and a comma starts the fraction.
    EXPECT_EQ(de.format_number(Number{1234.5, {}}), "1.234,5");
    LocaleFormatter ar("ar");
    auto percent = with(0.125, [](auto& o) { o.style = NumberStyle::percent; });
    std::string text = ar.format_number(percent);
    // Arabic-Indic digits one and two, then the Arabic percent sign. Rounding happens before the
    // digits are localized, so 12.5 gives 12 here as in English.
    EXPECT_EQ(text, "\u0661\u0662\u066A");
}

TEST(NumberFunction, ArgumentsAndOptions) {
    using V = std::vector<Value>;
    // Text that reads as a number is converted. Other text, or no argument, gives an ErrorValue
    // that the message can still render.
    EXPECT_EQ(number_function(V{std::string("3.5")}, {}), qev_ftl::number_value(3.5));
    EXPECT_TRUE(
        std::holds_alternative<qev_ftl::ErrorValue>(number_function(V{std::string("abc")}, {})));
    EXPECT_TRUE(std::holds_alternative<qev_ftl::ErrorValue>(number_function(V{}, {})));
    // Each option accepts its own kind of value: useGrouping works as the text false, but a digit
    // count given as text is skipped and stays unset.
    auto merged = number_function(V{qev_ftl::number_value(1)},
                                  {{"minimumFractionDigits", qev_ftl::number_value(2)},
                                   {"useGrouping", std::string("false")},
                                   {"style", std::string("percent")},
                                   {"maximumFractionDigits", std::string("ignored")}});
    const auto& n = std::get<Number>(merged);
    EXPECT_EQ(n.options.minimum_fraction_digits, 2);
    EXPECT_FALSE(n.options.use_grouping);
    EXPECT_EQ(n.options.style, NumberStyle::percent);
    EXPECT_EQ(n.options.maximum_fraction_digits, std::nullopt);
}

TEST(NumberFunction, InsideMessages) {
    // The digit counts in huge do not fit a 32-bit int, so they have to be limited before they are
    // narrowed; the result is padded just as with INT_MAX.
    BundleMap map = build_bundle({{"en", R"(
n = {NUMBER($v, maximumFractionDigits: 0)}
huge = {NUMBER($v, minimumSignificantDigits: 99999999999, maximumSignificantDigits: 99999999999)}
bad = {NUMBER("abc")}
plain = {$v}
when = {DATETIME("2024-03-01", dateStyle: "long")}
odd = {DATETIME("2024-1-05")}
)"}});
    qev_ftl::Arguments args;
    args.set("v", qev_ftl::number_value(2.5));
    EXPECT_EQ(fallback_chain(map, "en", "n", args), "\u20682\u2069");
    EXPECT_EQ(fallback_chain(map, "en", "huge", args), "\u20682.50000000000000000000\u2069");
    // A failed function call does not fail the message; its name in braces takes the place of the
    // value.
    EXPECT_EQ(fallback_chain(map, "en", "bad", args), "\u2068{NUMBER()}\u2069");
    // Replaces v in the same argument set. The plain placeable below uses the default number
    // format, with grouping and up to three fraction digits.
    args.set("v", qev_ftl::number_value(12345.678));
    EXPECT_EQ(fallback_chain(map, "en", "plain", args), "\u206812,345.678\u2069");
    EXPECT_EQ(fallback_chain(map, "en", "when", args), "\u2068March 1, 2024\u2069");
    EXPECT_EQ(fallback_chain(map, "en", "odd", args), "\u20682024-1-05\u2069");  // unchanged text
}

// Null means either no custom value or a custom value of another type. The pointer is borrowed
// from the Value, which must outlive it, so callers keep the result in a local.
const FluentDateTime* as_datetime(const Value& v) {
    const auto* custom = std::get_if<std::shared_ptr<const qev_ftl::CustomValue>>(&v);
    return custom ? dynamic_cast<const FluentDateTime*>(custom->get()) : nullptr;
}

TEST(DatetimeFunction, TextAndNumberArguments) {
    using V = std::vector<Value>;
    // The day is not checked against the month's length, so February 30 passes while month 13 and
    // hour 24 do not. Outer spaces are trimmed, and seconds of zero are left out of the text.
    // Numbers are seconds since 1970 in UTC: -1 is the last second of 1969, and a fraction of a
    // second is dropped.
    struct Case {
        Value argument;
        const char* plain;  // nullptr: the argument comes back unchanged
    } cases[] = {
        {std::string("2024-02-30"), "2024-02-30"},
        {std::string("  2024-03-01T07:05 "), "2024-03-01 07:05"},
        {std::string("2024-03-01 07:05:09"), "2024-03-01 07:05:09"},
        {std::string("09:05:00"), "09:05"},
        {std::string("2024-1-05"), nullptr},
        {std::string("24:00"), nullptr},
        {std::string("2024-13-01"), nullptr},
        {std::string("2024-03-01T7:05"), nullptr},
        {qev_ftl::number_value(0), "1970-01-01 00:00"},
        {qev_ftl::number_value(-1), "1969-12-31 23:59:59"},
        {qev_ftl::number_value(951782400 + 0.9), "2000-02-29 00:00"},
        {qev_ftl::number_value(std::numeric_limits<double>::infinity()), nullptr},
    };
    for (const auto& c : cases) {
        Value result = datetime_function(V{c.argument}, {});
        const FluentDateTime* dt = as_datetime(result);
        if (!c.plain) {
            EXPECT_EQ(dt, nullptr);
            // A refused argument must come back equal to what went in, not as an error.
            EXPECT_EQ(result, c.argument);
            continue;
        }
        // Stops the test here, since the next line dereferences the pointer.
        ASSERT_NE(dt, nullptr) << c.plain;
        EXPECT_EQ(datetime_text(*dt), c.plain);
    }
    EXPECT_TRUE(std::holds_alternative<qev_ftl::ErrorValue>(datetime_function(V{}, {})));
}

TEST(DatetimeFunction, StylesAndLocaleRendering) {
    using V = std::vector<Value>;
    // The text has both a date and a time and no style is given, so both defaults show.
    Value made = datetime_function(V{std::string("2024-03-01T07:05")}, {});
    auto both = as_datetime(made);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->date_style, DateTimeStyle::medium);
    EXPECT_EQ(both->time_style, DateTimeStyle::short_);

    LocaleFormatter en("en");
    auto full =
        datetime_function(V{std::string("2024-03-01")}, {{"dateStyle", std::string("full")}});
    auto long_ =
        datetime_function(V{std::string("2024-03-01")}, {{"dateStyle", std::string("long")}});
    // full adds no weekday; it renders exactly like long.
    EXPECT_EQ(en.format(full), en.format(long_));
    EXPECT_EQ(en.format(long_), "March 1, 2024");
    auto hidden =
        datetime_function(V{std::string("2024-03-01")}, {{"dateStyle", std::string("none")}});
    EXPECT_EQ(en.format(hidden), "2024-03-01");  // no field left for the locale formatter
    // Only the time style is given, so the date keeps its medium form. U+202F is the narrow
    // no-break space before PM.
    auto seconds =
        datetime_function(V{qev_ftl::number_value(-1)}, {{"timeStyle", std::string("medium")}});
    EXPECT_EQ(en.format(seconds), "Dec 31, 1969, 11:59:59\u202FPM");  // UTC, seconds shown
}

TEST(CivilDates, InverseOfDayCount) {
    EXPECT_EQ(civil_from_days(0), (CivilDate{1970, 1, 1}));
    EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
    // 2000-01-01 is day 10957; 31 days of January and 28 of February lead to the leap day at
    // 11016.
    EXPECT_EQ(civil_from_days(11016), (CivilDate{2000, 2, 29}));
    // March 1 of year 0 begins a 400-year cycle in which each leap day falls at the end of its
    // year, a natural edge for this calculation.
    EXPECT_EQ(civil_from_days(-719468), (CivilDate{0, 3, 1}));
}

}  // namespace
