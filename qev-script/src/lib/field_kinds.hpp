// The value kinds of step fields: how one JSON value decodes into a field's
// member (by the member's C++ type) and how the member is written back. A
// decode gives the failure text, or nothing on success.
#pragma once

#include <optional>
#include <string>

#include "qev_script/step.hpp"

namespace qev_script::detail {

using Failure = std::optional<std::string>;

// The words that name the numeric kinds in type and range errors.
inline constexpr std::string_view float_word = "f64";
inline constexpr std::string_view small_count_word = "u32";
inline constexpr std::string_view index_word = "usize";
inline constexpr std::string_view signed_word = "i64";

Failure decode_value(const qev::json::Value& value, Text& out);
Failure decode_value(const qev::json::Value& value, double& out);
Failure decode_value(const qev::json::Value& value, Point& out);
Failure decode_value(const qev::json::Value& value, uint32_t& out);
Failure decode_value(const qev::json::Value& value, uint64_t& out);
Failure decode_value(const qev::json::Value& value, int64_t& out);
Failure decode_value(const qev::json::Value& value, bool& out);
Failure decode_value(const qev::json::Value& value, Texts& out);
Failure decode_value(const qev::json::Value& value, ArgumentMap& out);
Failure decode_value(const qev::json::Value& value, qev::json::Value& out);

// Optional kinds: null is no value; anything else decodes as the kind.
template <class T>
Failure decode_value(const qev::json::Value& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    if (auto failure = decode_value(value, inner)) return failure;
    out = std::move(inner);
    return {};
}

qev::json::Value encode_value(const Text& value);
qev::json::Value encode_value(double value);
qev::json::Value encode_value(const Point& value);
qev::json::Value encode_value(uint32_t value);
qev::json::Value encode_value(uint64_t value);
qev::json::Value encode_value(int64_t value);
qev::json::Value encode_value(bool value);
qev::json::Value encode_value(const Texts& value);
qev::json::Value encode_value(const ArgumentMap& value);
qev::json::Value encode_value(const qev::json::Value& value);

template <class T>
qev::json::Value encode_value(const std::optional<T>& value) {
    if (!value) return nullptr;
    return encode_value(*value);
}

}  // namespace qev_script::detail
