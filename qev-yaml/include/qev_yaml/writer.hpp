// The YAML writer: a JSON value as a YAML document, on libyaml's emitter.
//
// Layout: block style for non-empty mappings and sequences, "[]" and "{}" for
// empty ones; a sequence under a mapping key starts its items ("- ") in the
// key's column; nested mappings are indented by two blanks per level; no line
// width limit, no document markers; the text ends with a line feed.
// Scalars read back as what they were: a string that a YAML reader would take
// for null, a boolean or a number ("null", "~", "yes", "true", "12", "1e3",
// ".inf", anything starting with a digit) is written double-quoted; other
// strings are plain unless the emitter needs quotes. Floats are written as
// the JSON writer writes them (with a point or an exponent), non-finite ones
// as .inf, -.inf and .nan.
#pragma once

#include <expected>
#include <string>

#include "qev/json.hpp"

namespace qev_yaml {

// The document text, or the emitter's complaint.
std::expected<std::string, std::string> write(const qev::json::Value& value);

}  // namespace qev_yaml
