/*
 * Implements the JSON value model: objects that keep their members in insertion order, number
 * conversions that refuse to lose information, and the text writer. Lookups scan the members in
 * order, and accessors answer nullopt or a null pointer when the value is of another kind. Writing
 * starts at level 0 and recurses through write_value, which appends everything to one string; keys
 * and strings pass through append_quoted, and finite floats through format_float.
 */
#include "qev/json.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "qev/numbers.hpp"

namespace qev::json {

// With repeated keys the first member wins. The pointer leads into members_, so do not hold it
// across a call that adds members.
const Value* Object::find(std::string_view key) const noexcept {
    for (const auto& m : members_) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Value* Object::find(std::string_view key) noexcept {
    for (auto& m : members_) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

// An existing key keeps its position and only its value changes; a new key goes to the end. With
// repeated keys only the first one is updated.
Value& Object::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    return members_.back().value;
}

// Does not look for the key, which saves the scan but lets repeated keys in; first_duplicate finds
// them afterwards.
Value& Object::append(std::string key, Value value) {
    members_.push_back(Member{std::move(key), std::move(value)});
    return members_.back().value;
}

// Answers the index of the first member whose key was already seen: keys a, b, a give 2. The set
// holds views into the members' own keys, so nothing is copied.
std::optional<size_t> Object::first_duplicate() const {
    std::unordered_set<std::string_view> seen;
    seen.reserve(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) {
        if (!seen.insert(members_[i].key).second) return i;
    }
    return std::nullopt;
}

// Member order does not matter, except among members with the same key: a:1, b:2 equals b:2, a:1,
// but a:1, a:2 differs from a:2, a:1. Pointers are sorted, so both objects stay as they are.
bool operator==(const Object& a, const Object& b) {
    if (a.size() != b.size()) return false;
    // Members by key (stable, so repeated keys keep their order), then pairwise.
    auto by_key = [](const Object& o) {
        std::vector<const Member*> sorted;
        sorted.reserve(o.members_.size());
        for (const auto& m : o.members_) sorted.push_back(&m);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Member* x, const Member* y) { return x->key < y->key; });
        return sorted;
    };
    auto sa = by_key(a);
    auto sb = by_key(b);
    for (size_t i = 0; i < sa.size(); ++i) {
        if (!(*sa[i] == *sb[i])) return false;
    }
    return true;
}

// This and the next two accessors answer only for the form actually stored and never convert;
// to_double is the one that converts, and may round large integers.
std::optional<uint64_t> Number::unsigned_value() const noexcept {
    if (auto* u = std::get_if<uint64_t>(&data_)) return *u;
    return std::nullopt;
}

std::optional<int64_t> Number::signed_value() const noexcept {
    if (auto* i = std::get_if<int64_t>(&data_)) return *i;
    return std::nullopt;
}

std::optional<double> Number::float_value() const noexcept {
    if (auto* d = std::get_if<double>(&data_)) return *d;
    return std::nullopt;
}

double Number::to_double() const noexcept {
    return std::visit([](auto v) { return static_cast<double>(v); }, data_);
}

std::optional<bool> Value::as_bool() const noexcept {
    if (auto* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

std::optional<double> Value::as_number() const noexcept {
    if (const Number* n = number()) return n->to_double();
    return std::nullopt;
}

namespace {

// A float without fraction, in [-2^63, 2^64), as an exact integer value.
bool is_whole(double d) noexcept {
    // Infinity equals its own trunc, so the finite test is needed to reject it. The range is left
    // to the callers, which must check it before casting.
    return std::isfinite(d) && std::trunc(d) == d;
}

}  // namespace

std::optional<int64_t> Value::as_int64() const noexcept {
    const Number* n = number();
    if (!n) return std::nullopt;
    if (auto i = n->signed_value()) return *i;
    if (auto u = n->unsigned_value()) {
        if (*u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(*u);
    }
    // Both integer forms are ruled out by now, so the dereference relies on the number holding a
    // double.
    double d = *n->float_value();
    // 2^63 is exactly representable; every whole double below it converts safely.
    if (!is_whole(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(d);
}

std::optional<uint64_t> Value::as_uint64() const noexcept {
    const Number* n = number();
    if (!n) return std::nullopt;
    if (auto u = n->unsigned_value()) return *u;
    if (n->signed_value()) return std::nullopt;  // always negative
    double d = *n->float_value();
    // 3.0 gives 3, while 2.5, -1.0 and NaN give nothing. The upper bound is exclusive because 2^64
    // itself does not fit, and casting an out-of-range double is undefined.
    if (!is_whole(d) || d < 0 || d >= 18446744073709551616.0) return std::nullopt;
    return static_cast<uint64_t>(d);
}

std::string format_float(double value) {
    std::string text = format_number(value);
    // Keeps a whole float distinguishable from an integer in the output: a text of "3" becomes
    // "3.0". Text with a point or an exponent stays as it is.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

const Value* Value::find(std::string_view key) const noexcept {
    const Object* o = as_object();
    return o ? o->find(key) : nullptr;
}

namespace {

// The level is the nesting depth of v, and the indented layout puts two spaces per level after
// each line break. The caller has already placed the cursor, so nothing is written before the
// value itself.
void write_value(std::string& out, const Value& v, Layout layout, size_t level) {
    auto newline = [&](size_t lvl) {
        if (layout == Layout::indented) {
            out.push_back('\n');
            out.append(lvl * 2, ' ');
        }
    };
    switch (v.kind()) {
        case Kind::null:
            out += "null";
            break;
        case Kind::boolean:
            out += *v.as_bool() ? "true" : "false";
            break;
        case Kind::number: {
            const Number& n = *v.number();
            if (auto u = n.unsigned_value()) {
                out += format_integer(*u);
            } else if (auto i = n.signed_value()) {
                out += format_integer(*i);
            } else {
                double d = *n.float_value();
                // JSON has no form for infinity or NaN, so they are written as null and do not
                // survive a round trip.
                out += std::isfinite(d) ? format_float(d) : "null";
            }
            break;
        }
        case Kind::string:
            append_quoted(out, *v.as_string());
            break;
        case Kind::array: {
            const Array& a = *v.as_array();
            out.push_back('[');
            for (size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(',');
                newline(level + 1);
                write_value(out, a[i], layout, level + 1);
            }
            // The closing bracket returns to the container's own level. An empty array skips this
            // and stays "[]" in either layout.
            if (!a.empty()) newline(level);
            out.push_back(']');
            break;
        }
        case Kind::object: {
            const Object& o = *v.as_object();
            out.push_back('{');
            bool first = true;
            for (const auto& m : o.members()) {
                if (!first) out.push_back(',');
                first = false;
                newline(level + 1);
                append_quoted(out, m.key);
                out += layout == Layout::indented ? ": " : ":";
                write_value(out, m.value, layout, level + 1);
            }
            if (!o.empty()) newline(level);
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0xF]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

std::string write(const Value& value, Layout layout) {
    std::string out;
    write_value(out, value, layout, 0);
    return out;
}

}  // namespace qev::json
