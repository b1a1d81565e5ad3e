// The NUMBER and DATETIME functions of every bundle, the number rendering
// in the bundle's locale, and the date-time value DATETIME makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev_ftl/bundle.hpp"
#include "qev_ftl/value.hpp"

namespace qev_l10n {

enum class DateTimeStyle { none, short_, medium, long_ };

struct CivilDate {
    int32_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31, not checked against the month's length
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct TimeOfDay {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// A date, a time or both, in UTC, with the styles to show them in.
class FluentDateTime : public qev_ftl::CustomValue {
  public:
    std::optional<CivilDate> date;
    std::optional<TimeOfDay> time;
    DateTimeStyle date_style = DateTimeStyle::none;
    DateTimeStyle time_style = DateTimeStyle::none;

    std::string plain_text() const override;
};

// "YYYY-MM-DD", "HH:MM" (":SS" only when the second is not 0), or both with
// one space between; the styles play no part.
std::string datetime_text(const FluentDateTime& value);

qev_ftl::Value number_function(const std::vector<qev_ftl::Value>& positional,
                               const qev_ftl::NamedValues& named);
qev_ftl::Value datetime_function(const std::vector<qev_ftl::Value>& positional,
                                 const qev_ftl::NamedValues& named);

// The date of a day count since 1970-01-01 (proleptic Gregorian).
CivilDate civil_from_days(int64_t days) noexcept;

// A bundle's renderer for numbers and date-times in its locale. It keeps the
// locale formatters it makes (two number formatters, one per grouping
// setting; one date-time formatter per style pair) for its own life.
class LocaleFormatter {
  public:
    explicit LocaleFormatter(const std::string& locale_tag);
    ~LocaleFormatter();
    LocaleFormatter(const LocaleFormatter&) = delete;
    LocaleFormatter& operator=(const LocaleFormatter&) = delete;

    // Text for a number (nothing when not finite) or a FluentDateTime;
    // nothing for anything else.
    std::optional<std::string> format(const qev_ftl::Value& value);
    std::string format_number(const qev_ftl::Number& number);
    std::string format_datetime(const FluentDateTime& value);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Registers NUMBER and DATETIME and a LocaleFormatter for the bundle's
// locale as its value formatter. A name already taken is left as it is.
void install_functions(qev_ftl::Bundle& bundle);

}  // namespace qev_l10n
