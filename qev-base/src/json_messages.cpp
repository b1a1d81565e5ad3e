/*
 * Builds the short phrases used to report JSON that does not match what was expected. `render`
 * turns a parsed value into words that fit the `found` argument of `invalid_type` and
 * `invalid_value`; the other functions wrap names, counts and expectations in fixed sentences.
 * Nothing here keeps state.
 */
#include "qev/json_messages.hpp"

#include <fmt/format.h>

#include "qev/quoted.hpp"

namespace qev::json {

// Scalars show their content but containers only their kind, so a large array or object does not
// swell the message. A string is quoted in full.
std::string render(const Value& value) {
    switch (value.kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return *value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::number: {
            const Number& n = *value.number();
            // A number that is neither an unsigned nor a signed integer is taken as floating
            // point, which is why the last case dereferences without a test.
            if (auto u = n.unsigned_value()) return fmt::format("integer `{}`", *u);
            if (auto i = n.signed_value()) return fmt::format("integer `{}`", *i);
            return fmt::format("floating point `{}`", format_float(*n.float_value()));
        }
        case Kind::string:
            return "string " + debug_quoted(*value.as_string());
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return {};
}

std::string missing_field(std::string_view name) {
    return fmt::format("missing field `{}`", name);
}

std::string duplicate_field(std::string_view name) {
    return fmt::format("duplicate field `{}`", name);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string elements_in_sequence(size_t n) {
    if (n == 1) return "1 element in sequence";
    return fmt::format("{} elements in sequence", n);
}

// Names appear in the order given, separated by commas. With no names the text ends right after
// "expected one of ".
std::string unknown_variant(std::string_view given, std::span<const std::string_view> names) {
    std::string out = fmt::format("unknown variant `{}`, expected one of ", given);
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

}  // namespace qev::json
