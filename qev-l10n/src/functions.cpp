// NUMBER, DATETIME and their rendering with the Unicode locale data.
//
// Rounding and padding are done here on the number's shortest decimal
// digits, so the locale formatter only ever shows digits we already fixed:
// it adds the locale's digit shapes, separators and grouping.
#include "qev_l10n/functions.hpp"

#include <fmt/format.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>

#include "qev/ascii.hpp"
#include "qev/numbers.hpp"

namespace qev_l10n {

using qev_ftl::ErrorValue;
using qev_ftl::Number;
using qev_ftl::NumberOptions;
using qev_ftl::NumberStyle;
using qev_ftl::Value;

// ---------------------------------------------------------------- dates

CivilDate civil_from_days(int64_t days) noexcept {
    // Eras of 400 years (146097 days) counted from 0000-03-01.
    days += 719468;
    // Division in C++ truncates towards zero, so negative counts are moved down first to get the
    // floor: -1 gives era -1 and day 146096 of it, not era 0 and a negative day.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365, which leaves a year of the era from 0 to
    // 399. Day 0 (1970-01-01) is day 135080 of era 4, and (135080 - 92 + 3 - 0) / 365 gives 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // The day within a year that starts on 1 March, so a leap day falls at its very end and shifts
    // no other month. Day 0 gives 306.
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 days make five months. 306 gives 10, which is January,
    // and the next line gives day 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year:
    // 369 + 1600 + 1 is 1970.
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The largest int64_t count of seconds spans about 292 billion years, more than int32_t holds,
    // hence the saturating cast.
    return CivilDate{qev::saturating_cast<int32_t>(static_cast<double>(year)),
                     static_cast<int>(month), static_cast<int>(day)};
}

namespace {

// The inverse of civil_from_days, with the same March-based years and eras. 1970-01-01 becomes
// year 1969, era 4, day 306 of the year and day 135080 of the era: 584388 + 135080 - 719468 = 0.
int64_t days_from_civil(const CivilDate& d) noexcept {
    const int64_t y = static_cast<int64_t>(d.year) - (d.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t m = d.month;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Also true for an empty text, so callers pass pieces whose length is already fixed.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits checked by all_digits. At most four are passed, so the value cannot overflow.
int to_int(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::optional<CivilDate> parse_date(std::string_view s) {
    // YYYY-MM-DD exactly.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    // The size check above keeps these cuts in range.
    auto year = s.substr(0, 4), month = s.substr(5, 2), day = s.substr(8, 2);
    if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return std::nullopt;
    CivilDate d{to_int(year), to_int(month), to_int(day)};
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
    return d;
}

std::optional<TimeOfDay> parse_time(std::string_view s) {
    // HH:MM or HH:MM:SS, two digits each.
    if (s.size() != 5 && s.size() != 8) return std::nullopt;
    if (s[2] != ':' || (s.size() == 8 && s[5] != ':')) return std::nullopt;
    auto part = [&](size_t at) -> std::optional<int> {
        auto p = s.substr(at, 2);
        if (!all_digits(p)) return std::nullopt;
        return to_int(p);
    };
    auto h = part(0), m = part(3);
    // Absent seconds count as 0. A present but malformed part gives no value and makes the whole
    // time fail.
    auto sec = s.size() == 8 ? part(6) : std::optional<int>(0);
    // "24:00" and a leap second such as "23:59:60" are refused.
    if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 59) return std::nullopt;
    return TimeOfDay{*h, *m, *sec};
}

using qev::ascii::trim;

// The last argument with this name decides, even when it is unusable: "short" followed by an
// unknown word gives no style, and the caller's default applies.
std::optional<DateTimeStyle> style_option(const qev_ftl::NamedValues& named,
                                          std::string_view name) {
    std::optional<DateTimeStyle> style;
    for (const auto& [key, value] : named) {
        if (key != name) continue;
        style.reset();
        const auto* text = std::get_if<std::string>(&value);
        if (!text) continue;
        if (*text == "full" || *text == "long")
            style = DateTimeStyle::long_;
        else if (*text == "medium")
            style = DateTimeStyle::medium;
        else if (*text == "short")
            style = DateTimeStyle::short_;
        else if (*text == "none")
            style = DateTimeStyle::none;
    }
    return style;
}

}  // namespace

// Gives "2024-03-05 07:09", with seconds added only when they are not zero. A missing part is left
// out, and with neither part the text is empty. format_datetime falls back to this when it has no
// formatter.
std::string datetime_text(const FluentDateTime& value) {
    std::string out;
    if (value.date)
        out =
            fmt::format("{:04}-{:02}-{:02}", value.date->year, value.date->month, value.date->day);
    if (value.time) {
        if (!out.empty()) out.push_back(' ');
        out += fmt::format("{:02}:{:02}", value.time->hour, value.time->minute);
        if (value.time->second != 0) out += fmt::format(":{:02}", value.time->second);
    }
    return out;
}

std::string FluentDateTime::plain_text() const {
    return datetime_text(*this);
}

// Reads a text or a number of seconds since 1970-01-01 UTC into a date value that carries its
// styles; the text is made later by LocaleFormatter. An argument that cannot be read is passed on
// unchanged, and only a missing one is an error.
Value datetime_function(const std::vector<Value>& positional, const qev_ftl::NamedValues& named) {
    if (positional.empty()) return ErrorValue{};
    const Value& argument = positional[0];
    auto made = std::make_shared<FluentDateTime>();
    if (const auto* text = std::get_if<std::string>(&argument)) {
        std::string_view s = trim(*text);
        // With a separator both halves must parse, so "2024-03-05T" is returned as it came.
        // Without one, a "-" marks a date and anything else is tried as a time.
        size_t split = s.find_first_of("T ");
        if (split != std::string_view::npos) {
            made->date = parse_date(s.substr(0, split));
            made->time = parse_time(s.substr(split + 1));
            if (!made->date || !made->time) return argument;
        } else if (s.find('-') != std::string_view::npos) {
            made->date = parse_date(s);
            if (!made->date) return argument;
        } else {
            made->time = parse_time(s);
            if (!made->time) return argument;
        }
    } else if (const auto* number = std::get_if<Number>(&argument)) {
        if (!std::isfinite(number->value)) return argument;
        int64_t seconds = qev::saturating_cast<int64_t>(number->value);
        int64_t days = seconds / 86400;
        int64_t rest = seconds % 86400;
        // The remainder takes the sign of the dividend, so times before 1970 borrow a day: -1
        // gives day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
        if (rest < 0) {
            rest += 86400;
            days -= 1;
        }
        made->date = civil_from_days(days);
        made->time = TimeOfDay{static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                               static_cast<int>(rest % 60)};
    } else {
        return argument;
    }
    // A style counts only for a part that is present: a date alone ignores timeStyle and gets none
    // for its time, so the formatter shows no hour that was never given.
    made->date_style = made->date ? style_option(named, "dateStyle").value_or(DateTimeStyle::medium)
                                  : DateTimeStyle::none;
    made->time_style = made->time ? style_option(named, "timeStyle").value_or(DateTimeStyle::short_)
                                  : DateTimeStyle::none;
    return std::shared_ptr<const qev_ftl::CustomValue>(std::move(made));
}

// ---------------------------------------------------------------- numbers

namespace {

// Negative numbers become 0. Texts and non-finite numbers give no value, which leaves an option
// set earlier as it was.
std::optional<int> integer_option(const Value& v) {
    const auto* n = std::get_if<Number>(&v);
    if (!n || !std::isfinite(n->value)) return std::nullopt;
    return std::max(0, qev::saturating_cast<int>(n->value));
}

// Merges NUMBER's named arguments into the options: integer options take
// numbers, the others take their texts; values of the wrong kind are skipped.
void merge_options(NumberOptions& o, const qev_ftl::NamedValues& named) {
    for (const auto& [key, value] : named) {
        const auto* text = std::get_if<std::string>(&value);
        if (key == "minimumIntegerDigits") {
            if (auto v = integer_option(value)) o.minimum_integer_digits = v;
        } else if (key == "minimumFractionDigits") {
            if (auto v = integer_option(value)) o.minimum_fraction_digits = v;
        } else if (key == "maximumFractionDigits") {
            if (auto v = integer_option(value)) o.maximum_fraction_digits = v;
        } else if (key == "minimumSignificantDigits") {
            if (auto v = integer_option(value)) o.minimum_significant_digits = v;
        } else if (key == "maximumSignificantDigits") {
            if (auto v = integer_option(value)) o.maximum_significant_digits = v;
        } else if (key == "useGrouping") {
            // Any text but "false" turns grouping on.
            if (text) o.use_grouping = *text != "false";
        } else if (key == "style") {
            if (text && *text == "decimal") o.style = NumberStyle::decimal;
            if (text && *text == "currency") o.style = NumberStyle::currency;
            if (text && *text == "percent") o.style = NumberStyle::percent;
        } else if (key == "currency") {
            if (text) o.currency = *text;
        } else if (key == "currencyDisplay") {
            if (text && *text == "symbol") o.currency_display = qev_ftl::CurrencyDisplay::symbol;
            if (text && *text == "code") o.currency_display = qev_ftl::CurrencyDisplay::code;
            if (text && *text == "name") o.currency_display = qev_ftl::CurrencyDisplay::name;
        }
    }
}

}  // namespace

// Attaches options to a number without formatting it. A Number argument keeps the options it
// already has, and the named ones are laid over them, so in a nested NUMBER call the outer options
// win. Text that is not a number is an error.
Value number_function(const std::vector<Value>& positional, const qev_ftl::NamedValues& named) {
    if (positional.empty()) return ErrorValue{};
    Number number;
    if (const auto* text = std::get_if<std::string>(&positional[0])) {
        auto parsed = qev::parse_double(*text);
        if (!parsed) return ErrorValue{};
        number.value = *parsed;
    } else if (const auto* n = std::get_if<Number>(&positional[0])) {
        number = *n;
    } else {
        return ErrorValue{};
    }
    merge_options(number.options, named);
    return number;
}

namespace {

// A decimal number: `digits` (no leading or trailing zeros; empty for zero)
// with the decimal point after `point` of them (point may be <= 0 or beyond
// the digits).
struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;

    // Needs a finite number: infinity and NaN have no exponent to split at, and
    // LocaleFormatter::format turns them away first. 1234.5 is written as "1.2345e+03" and gives
    // digits "12345" with point 4; 0.05 gives "5" with point -1.
    static Decimal of(double v) {
        Decimal d;
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
        if (!s.empty() && s[0] == '-') {
            d.negative = true;
            s.remove_prefix(1);
        }
        size_t e = s.find('e');
        int exponent = 0;
        std::string_view exp_text = s.substr(e + 1);
        // from_chars accepts a minus sign but no plus sign.
        if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
        for (char c : s.substr(0, e)) {
            if (c != '.') d.digits.push_back(c);
        }
        // Scientific form has one digit before its point, hence the 1.
        d.point = exponent + 1;
        d.normalise();
        return d;
    }

    void normalise() {
        size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos) {
            digits.clear();
            point = 0;
            return;
        }
        digits.erase(0, first);
        // Each leading zero removed moves the point one place left: "012" with point 2 becomes
        // "12" with point 1. Trailing zeros go without touching the point.
        point -= static_cast<int>(first);
        digits.erase(digits.find_last_not_of('0') + 1);
    }

    // Keeps `keep` leading digits, rounding to nearest with ties to even.
    void round_to(long keep) {
        if (keep >= static_cast<long>(digits.size())) return;
        // The first dropped place lies above all digits and holds a zero, so the number rounds to
        // zero.
        if (keep < 0) {
            digits.clear();
            normalise();
            return;
        }
        size_t k = static_cast<size_t>(keep);
        char first_dropped = digits[k];
        bool rest_nonzero = digits.find_first_not_of('0', k + 1) != std::string::npos;
        bool previous_odd = k > 0 && ((digits[k - 1] - '0') % 2 == 1);
        // A 5 with nothing after it is a tie and goes to the even neighbour: 2.5 becomes 2 and 3.5
        // becomes 4. When no digit is kept, the one before counts as even, so 0.5 becomes 0.
        bool up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || previous_odd));
        digits.resize(k);
        if (up) {
            size_t i = k;
            // Carries through nines. 9.96 cut to two digits turns "99" into "00", gains a leading
            // 1 and moves the point, giving 10.
            while (i > 0 && digits[i - 1] == '9') {
                digits[i - 1] = '0';
                --i;
            }
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            } else {
                ++digits[i - 1];
            }
        }
        normalise();
    }

    int fraction_digits() const {
        return digits.empty() ? 0 : std::max(0, static_cast<int>(digits.size()) - point);
    }

    // Plain text with exactly `fraction` digits after the point.
    std::string text(int fraction) const {
        std::string out;
        if (negative) out.push_back('-');
        if (point <= 0 || digits.empty()) {
            out.push_back('0');
        } else {
            for (int i = 0; i < point; ++i) {
                out.push_back(i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)]
                                                                  : '0');
            }
        }
        if (fraction > 0) {
            out.push_back('.');
            for (int i = 0; i < fraction; ++i) {
                int at = point + i;  // index into digits of this fraction place
                out.push_back(!digits.empty() && at >= 0 && at < static_cast<int>(digits.size())
                                  ? digits[static_cast<size_t>(at)]
                                  : '0');
            }
        }
        return out;
    }
};

bool has_arabic_indic_digit(const std::string& s) {
    // U+0660..U+0669 are D9 A0..D9 A9 in UTF-8.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) == 0xD9) {
            auto next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0xA0 && next <= 0xA9) return true;
        }
    }
    return false;
}

// An unreadable tag gives the root locale, so a LocaleFormatter can be made for any tag.
icu::Locale icu_locale(const std::string& tag) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
    return locale;
}

}  // namespace

// Holds the locale and both formatter caches. Lookups add to the maps without a lock, so calls on
// one LocaleFormatter must not overlap.
struct LocaleFormatter::Impl {
    icu::Locale locale;
    // One formatter per grouping, fraction digits and zero-filled integer
    // digits: ICU compiles a formatter on its first uses, so a formatter made
    // for each number costs that every time. A few are in use at once; the
    // map starts again past `kept_formatters`.
    std::map<std::tuple<bool, int, int>, std::unique_ptr<icu::number::LocalizedNumberFormatter>>
        number_formatters;
    // Null entries remember that no formatter can be made for that pair.
    std::map<std::pair<DateTimeStyle, DateTimeStyle>, std::unique_ptr<icu::SimpleDateFormat>>
        date_formatters;

    const icu::number::LocalizedNumberFormatter& number_formatter(bool grouping, int fraction,
                                                                  int integer_digits) {
        constexpr size_t kept_formatters = 64;
        const auto key = std::make_tuple(grouping, fraction, integer_digits);
        // Clearing ends the references handed out before, so a caller must use its formatter
        // before asking for another. A key already present never causes a clear.
        if (number_formatters.size() >= kept_formatters && !number_formatters.contains(key))
            number_formatters.clear();
        auto& slot = number_formatters[key];
        if (!slot) {
            auto formatter =
                icu::number::NumberFormatter::withLocale(locale)
                    .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                    .precision(icu::number::Precision::minMaxFraction(fraction, fraction));
            slot = std::make_unique<icu::number::LocalizedNumberFormatter>(
                integer_digits > 0
                    ? formatter.integerWidth(icu::number::IntegerWidth::zeroFillTo(integer_digits))
                    : formatter);
        }
        return *slot;
    }

    // The pointer stays owned by the map. Null means that the pair cannot be formatted, and the
    // caller then writes plain text.
    icu::SimpleDateFormat* date_formatter(DateTimeStyle date_style, DateTimeStyle time_style) {
        auto key = std::make_pair(date_style, time_style);
        auto it = date_formatters.find(key);
        if (it != date_formatters.end()) return it->second.get();
        // The empty slot is stored before the work starts, so each early return below leaves a
        // null that the next call finds at once.
        auto& slot = date_formatters[key];
        if (date_style == DateTimeStyle::none && time_style == DateTimeStyle::none) return nullptr;
        // One length for the whole: the date's when a date is shown.
        DateTimeStyle length = date_style != DateTimeStyle::none ? date_style : time_style;
        icu::UnicodeString skeleton;
        if (date_style != DateTimeStyle::none) {
            skeleton += length == DateTimeStyle::long_    ? u"yMMMMd"
                        : length == DateTimeStyle::medium ? u"yMMMd"
                                                          : u"yMd";
        }
        if (time_style != DateTimeStyle::none) {
            // "j" asks for the hour form the locale prefers, 12 or 24 hours. Seconds depend on the
            // time's own style, even when the date sets the length.
            skeleton += time_style == DateTimeStyle::short_ ? u"jm" : u"jms";
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status)) return nullptr;
        // The skeleton only names the fields; their order and punctuation come from the locale.
        icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
        if (U_FAILURE(status)) return nullptr;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) return nullptr;
        // format_datetime counts its seconds in UTC, so another zone would shift the hour and
        // perhaps the day. The formatter takes ownership of the zone.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
        slot = std::move(format);
        return slot.get();
    }
};

LocaleFormatter::LocaleFormatter(const std::string& locale_tag) : impl_(std::make_unique<Impl>()) {
    impl_->locale = icu_locale(locale_tag);
}
// Defined here because destroying the unique_ptr needs the complete Impl.
LocaleFormatter::~LocaleFormatter() = default;

// No value means that this class has no text for the argument: plain texts, non-finite numbers and
// custom values other than dates.
std::optional<std::string> LocaleFormatter::format(const Value& value) {
    if (const auto* number = std::get_if<Number>(&value)) {
        if (!std::isfinite(number->value)) return std::nullopt;
        return format_number(*number);
    }
    if (const auto* custom = std::get_if<std::shared_ptr<const qev_ftl::CustomValue>>(&value)) {
        if (const auto* date = dynamic_cast<const FluentDateTime*>(custom->get())) {
            return format_datetime(*date);
        }
    }
    return std::nullopt;
}

std::string LocaleFormatter::format_number(const Number& number) {
    const NumberOptions& o = number.options;
    const bool percent = o.style == NumberStyle::percent;
    Decimal d = Decimal::of(number.value);
    // Moving the point multiplies by 100 without floating-point error: 0.256 becomes 25.6. Zero is
    // left alone because its point must stay 0.
    if (percent && !d.digits.empty()) d.point += 2;

    int fraction = 0;
    // Digit options are clamped: at most 21 significant and integer digits
    // and 20 fraction digits, whatever the message asks for.
    if (o.minimum_significant_digits || o.maximum_significant_digits) {
        if (o.maximum_significant_digits) {
            d.round_to(std::clamp(*o.maximum_significant_digits, 1, 21));
        }
        fraction = d.fraction_digits();
        if (o.minimum_significant_digits) {
            // Pads with zeros up to the wanted count: 1.5 with a minimum of 3 becomes 1.50. Zero
            // counts as one digit, so it becomes 0.00.
            int wanted = std::clamp(*o.minimum_significant_digits, 1, 21);
            int point = d.digits.empty() ? 1 : d.point;
            fraction = std::max(fraction, wanted - point);
        }
    } else {
        int m = o.minimum_fraction_digits.value_or(0);
        // Without a maximum, plain numbers show up to three fraction digits, or more if the
        // minimum asks for them, while percentages show just the minimum: 0.256 gives 26%.
        int max = o.maximum_fraction_digits ? *o.maximum_fraction_digits
                  : percent                 ? m
                                            : std::max(m, 3);
        d.round_to(static_cast<long>(d.point) + std::min(max, 20));
        // The minimum pads after rounding, even when it exceeds the maximum: 1.236 with maximum 2
        // and minimum 4 becomes 1.2400.
        fraction = std::max(d.fraction_digits(), std::min(m, 20));
    }
    std::string plain = d.text(fraction);

    std::string out;
    UErrorCode status = U_ZERO_ERROR;
    const int integer_digits = std::clamp(o.minimum_integer_digits.value_or(0), 0, 21);
    // Passed as decimal text and not as a double, so the digits fixed above are shown as they are.
    auto formatted = impl_->number_formatter(o.use_grouping, fraction, integer_digits)
                         .formatDecimal(plain.c_str(), status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString text = formatted.toString(status);
        if (U_SUCCESS(status)) text.toUTF8String(out);
    }
    // Reached when either ICU step failed. It starts from the original value, so a percentage is
    // multiplied again.
    if (U_FAILURE(status)) out = qev::format_number(percent ? number.value * 100 : number.value);
    // The formatter knows nothing of percent, so the sign is added here, matching the digit shapes
    // it produced.
    if (percent) out += has_arabic_indic_digit(out) ? "\u066A" : "%";
    return out;
}

std::string LocaleFormatter::format_datetime(const FluentDateTime& value) {
    icu::SimpleDateFormat* format = impl_->date_formatter(value.date_style, value.time_style);
    if (!format) return datetime_text(value);
    CivilDate date = value.date.value_or(CivilDate{});
    TimeOfDay time = value.time.value_or(TimeOfDay{});
    // ICU takes milliseconds since 1970 as a double, so the sum is made in doubles and scaled
    // below. A missing part gets its default value, and a style of none keeps it out of the
    // pattern.
    double seconds = static_cast<double>(days_from_civil(date)) * 86400.0 + time.hour * 3600.0 +
                     time.minute * 60.0 + time.second;
    icu::UnicodeString text;
    format->format(seconds * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The callback shares ownership of the formatter, so the caches live as long as the bundle or a
// copy of the callback. Only rendering needs the locale; the two functions are the same for all
// bundles.
void install_functions(qev_ftl::Bundle& bundle) {
    auto formatter = std::make_shared<LocaleFormatter>(bundle.locale());
    bundle.set_formatter([formatter](const Value& v) { return formatter->format(v); });
    bundle.add_function("NUMBER", number_function);
    bundle.add_function("DATETIME", datetime_function);
}

}  // namespace qev_l10n
