// Values that flow through formatting: arguments, function results and the
// results of expressions.
//
// A value is text, a number with its formatting options, a custom value that
// a function made (shared, immutable), or the error value that a failed part
// of a pattern yields (it shows as its placeholder, e.g. "{$name}").
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qev_ftl {

enum class NumberStyle { decimal, currency, percent };
enum class CurrencyDisplay { symbol, code, name };

// The number options of the standard NUMBER function. Absent options take the
// formatter's defaults.
struct NumberOptions {
    std::optional<int> minimum_integer_digits;
    std::optional<int> minimum_fraction_digits;
    std::optional<int> maximum_fraction_digits;
    std::optional<int> minimum_significant_digits;
    std::optional<int> maximum_significant_digits;
    bool use_grouping = true;
    NumberStyle style = NumberStyle::decimal;
    std::string currency;
    CurrencyDisplay currency_display = CurrencyDisplay::symbol;

    friend bool operator==(const NumberOptions&, const NumberOptions&) = default;
};

struct Number {
    double value = 0;
    NumberOptions options;

    friend bool operator==(const Number&, const Number&) = default;
};

// A value type of the program's own (a date, say). Shown through the
// bundle's value formatter when that gives a text, else through `plain_text`.
class CustomValue {
  public:
    virtual ~CustomValue() = default;
    virtual std::string plain_text() const = 0;
};

// The value of a failed expression; `placeholder` is what it shows inside the
// braces ("$name", "id", "-term", "FUNC()"); empty shows as "???".
struct ErrorValue {
    std::string placeholder;

    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

using Value = std::variant<std::string, Number, std::shared_ptr<const CustomValue>, ErrorValue>;

inline Value number_value(double v) {
    return Number{v, {}};
}

// Named arguments of a message; setting a name again replaces its value.
class Arguments {
  public:
    Arguments() = default;
    Arguments& set(std::string name, Value value) {
        values_.insert_or_assign(std::move(name), std::move(value));
        return *this;
    }
    const Value* find(std::string_view name) const {
        auto it = values_.find(name);
        return it == values_.end() ? nullptr : &it->second;
    }
    bool empty() const noexcept { return values_.empty(); }

  private:
    std::map<std::string, Value, std::less<>> values_;
};

// What a function receives: its positional values and its named options, in
// source order.
using NamedValues = std::vector<std::pair<std::string, Value>>;

}  // namespace qev_ftl
