/*
 * Converts between parsed JSON values and the typed members of a step, with one decode_value and
 * one encode_value overload per member type. A decode checks the JSON kind first and then the
 * range or length, and returns a failure text that tells a wrong kind from a wrong value. Lists
 * and argument maps are built aside and moved into place on success, while a point is filled in
 * place. Free-form JSON passes through normalized, so key order and repeated keys in the input
 * leave no trace. The functions share no state and can be called in any order.
 */
#include "lib/field_kinds.hpp"

#include <cmath>
#include <map>
#include <utility>

#include "qev/json_messages.hpp"

namespace qev_script::detail {

namespace json = qev::json;

namespace {

// For a value of the wrong JSON kind; a number of the right kind that does not fit goes through
// invalid_value in decode_integer instead.
Failure wrong_type(const json::Value& value, std::string_view expected) {
    return json::invalid_type(json::render(value), expected);
}

// Only integer literals count: 2.0 is a float even though it is whole.
template <class Int>
Failure decode_integer(const json::Value& value, Int& out, std::string_view word) {
    const json::Number* number = value.number();
    if (!number || !number->is_integer()) return wrong_type(value, word);
    // The unsigned reading comes first because values above the int64_t maximum exist only there;
    // a negative number has only the signed one.
    if (auto u = number->unsigned_value()) {
        if (std::in_range<Int>(*u)) {
            out = static_cast<Int>(*u);
            return {};
        }
    } else if (auto i = number->signed_value()) {
        if (std::in_range<Int>(*i)) {
            out = static_cast<Int>(*i);
            return {};
        }
    }
    // Reached by integers outside the range of Int: 4294967296 for a uint32_t, or -1 for any
    // unsigned member, is an invalid value and not an invalid type.
    return json::invalid_value(json::render(value), word);
}

// Objects ordered by key, a repeated key keeping its later value; arrays and
// scalars as they are. Recursion is bounded by the reader's nesting limit.
json::Value normalized(const json::Value& value) {
    if (const json::Array* array = value.as_array()) {
        json::Array out;
        out.reserve(array->size());
        for (const json::Value& element : *array) out.push_back(normalized(element));
        return out;
    }
    if (const json::Object* object = value.as_object()) {
        // The map both sorts the keys and drops superseded values: {"b":1,"a":2,"b":3} becomes
        // {"a":2,"b":3}. Its keys and pointers refer into the input object, which must stay
        // unchanged until the loop below has copied them.
        std::map<std::string_view, const json::Value*> latest;
        for (const json::Member& member : object->members()) {
            latest.insert_or_assign(member.key, &member.value);
        }
        json::Object out;
        for (const auto& [key, member_value] : latest) {
            out.append(std::string(key), normalized(*member_value));
        }
        return out;
    }
    return value;
}

// JSON has no NaN or infinity, so these become null. The way back is not symmetric: the double
// decode refuses null.
json::Value finite_or_null(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

}  // namespace

Failure decode_value(const json::Value& value, Text& out) {
    const std::string* text = value.as_string();
    if (!text) return wrong_type(value, "a string");
    out = *text;
    return {};
}

// Integer literals are accepted too, so 3 gives 3.0; only the integer kinds insist on how the
// number is written.
Failure decode_value(const json::Value& value, double& out) {
    const json::Number* number = value.number();
    if (!number) return wrong_type(value, float_word);
    out = number->to_double();
    return {};
}

Failure decode_value(const json::Value& value, Point& out) {
    constexpr std::string_view pair = "an array of length 2";
    const json::Array* array = value.as_array();
    if (!array) return wrong_type(value, pair);
    // Elements are decoded before the length is checked, so ["a"] reports the bad element and not
    // the length. [1] sets out.x and then fails, so the caller must not use out after a failure.
    // In [1,2,3] the third element is never decoded; the length 3 is the error.
    double* coordinates[] = {&out.x, &out.y};
    for (size_t i = 0; i < array->size() && i < 2; ++i) {
        if (auto failure = decode_value((*array)[i], *coordinates[i])) return failure;
    }
    if (array->size() < 2) return json::invalid_length(array->size(), pair);
    if (array->size() > 2)
        return json::invalid_length(array->size(), json::elements_in_sequence(2));
    return {};
}

Failure decode_value(const json::Value& value, uint32_t& out) {
    return decode_integer(value, out, small_count_word);
}

Failure decode_value(const json::Value& value, uint64_t& out) {
    return decode_integer(value, out, index_word);
}

Failure decode_value(const json::Value& value, int64_t& out) {
    return decode_integer(value, out, signed_word);
}

Failure decode_value(const json::Value& value, bool& out) {
    auto flag = value.as_bool();
    if (!flag) return wrong_type(value, "a boolean");
    out = *flag;
    return {};
}

Failure decode_value(const json::Value& value, Texts& out) {
    const json::Array* array = value.as_array();
    if (!array) return wrong_type(value, "a sequence");
    // Collected aside so that a bad element, which stops the loop, leaves out as it was.
    Texts texts;
    texts.reserve(array->size());
    for (const json::Value& element : *array) {
        if (auto failure = decode_value(element, texts.emplace_back())) return failure;
    }
    out = std::move(texts);
    return {};
}

Failure decode_value(const json::Value& value, ArgumentMap& out) {
    const json::Object* object = value.as_object();
    if (!object) return wrong_type(value, "a map");
    // Replaces the whole of out and does not merge into it. A repeated name keeps its later value,
    // the same rule that normalized applies inside each argument.
    ArgumentMap arguments;
    for (const json::Member& member : object->members()) {
        arguments.insert_or_assign(member.key, normalized(member.value));
    }
    out = std::move(arguments);
    return {};
}

// Takes any JSON kind, null included, and so cannot fail; the stored form has its object keys
// sorted at every level.
Failure decode_value(const json::Value& value, json::Value& out) {
    out = normalized(value);
    return {};
}

json::Value encode_value(const Text& value) {
    return value;
}

json::Value encode_value(double value) {
    return finite_or_null(value);
}

json::Value encode_value(const Point& value) {
    return json::Array{finite_or_null(value.x), finite_or_null(value.y)};
}

json::Value encode_value(uint32_t value) {
    // The braces allow only a widening that loses nothing, so a later change of the parameter to a
    // signed type would not compile.
    return json::Number(uint64_t{value});
}

json::Value encode_value(uint64_t value) {
    return json::Number(value);
}

json::Value encode_value(int64_t value) {
    return json::Number(value);
}

json::Value encode_value(bool value) {
    return value;
}

json::Value encode_value(const Texts& value) {
    json::Array out;
    out.reserve(value.size());
    for (const Text& text : value) out.emplace_back(text);
    return out;
}

json::Value encode_value(const ArgumentMap& value) {
    json::Object out;
    for (const auto& [name, argument] : value) out.append(name, argument);
    return out;
}

json::Value encode_value(const json::Value& value) {
    return value;
}

}  // namespace qev_script::detail
