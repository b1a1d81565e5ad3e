// The texts with which decoders built on the JSON reader fail: the messages
// that name a field, a type, a value or a length, and the renderings of the
// offending values inside them. The reader adds its position to each
// (`Reader::fail`, "{} at line {} column {}").
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "qev/json.hpp"

namespace qev::json {

// A value as these messages show it: "null", "boolean `true`", "integer `3`",
// "floating point `2.0`", "string \"x\"" (quotes, backslashes and control
// characters escaped), "sequence" for an array, "map" for an object.
std::string render(const Value& value);

// "missing field `{name}`"
std::string missing_field(std::string_view name);
// "duplicate field `{name}`"
std::string duplicate_field(std::string_view name);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalid_length(size_t length, std::string_view expected);
// "{n} elements in sequence", "1 element in sequence" for one: the expectation
// of a sequence of fixed length.
std::string elements_in_sequence(size_t n);
// "unknown variant `{given}`, expected one of `a`, `b`, …"
std::string unknown_variant(std::string_view given, std::span<const std::string_view> names);

}  // namespace qev::json
