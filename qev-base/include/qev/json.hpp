// JSON values, a strict reader and a writer (RFC 8259): the one JSON facility
// of the system.
//
// Reading accepts exactly one value with surrounding white space, well-formed
// UTF-8 inside strings only, and nesting up to the limit the caller gives;
// anything else is a ReadError with its position (see qev/json_reader.hpp for
// the pull reader and the position rule). Numbers keep their exact class: a
// non-negative integer literal that fits is unsigned 64-bit, a negative one
// that fits is signed 64-bit, anything else is a 64-bit float; a float beyond
// the double range is "number out of range". Objects keep their members in
// source order, duplicate keys included: what a repeated key means is the
// caller's decision. Writing keeps members in insertion order, writes floats
// in the shortest round-trip form with a point or an exponent (non-finite
// numbers become null) and never depends on the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qev::json {

class Value;
struct Member;

// A JSON number in its exact class. Non-negative integers are always held as
// unsigned, so a number built from `int64_t{3}` equals the one read from "3".
class Number {
  public:
    enum class Kind { unsigned_integer, signed_integer, floating };

    Number(uint64_t u) : data_(u) {}
    Number(int64_t i) {
        if (i >= 0) {
            data_ = static_cast<uint64_t>(i);
        } else {
            data_ = i;
        }
    }
    Number(double d) : data_(d) {}

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_integer() const noexcept { return kind() != Kind::floating; }
    // The value of its own class; nothing for another class.
    std::optional<uint64_t> unsigned_value() const noexcept;
    std::optional<int64_t> signed_value() const noexcept;
    std::optional<double> float_value() const noexcept;
    // Any class converted to the nearest double.
    double to_double() const noexcept;

    // Equal when of the same class and value: 3 and 3.0 differ.
    friend bool operator==(const Number& a, const Number& b) = default;

  private:
    std::variant<uint64_t, int64_t, double> data_;
};

class Object {
  public:
    // The first member with this key, or null when there is none.
    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    // Replaces the value of the first member with this key in place, or
    // appends the member. A scan per call: for building small objects.
    Value& set(std::string key, Value value);
    // Appends the member, even when the key is already there (linear time).
    Value& append(std::string key, Value value);

    // The index of the first member whose key an earlier member already has,
    // found with a hash index in linear time; nothing when all keys differ.
    std::optional<size_t> first_duplicate() const;

    const std::vector<Member>& members() const noexcept { return members_; }
    size_t size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }

    // Equal when both hold the same members in any order; members with the
    // same key must also stand in the same order relative to each other.
    friend bool operator==(const Object& a, const Object& b);

  private:
    std::vector<Member> members_;
};

using Array = std::vector<Value>;

enum class Kind { null, boolean, number, string, array, object };

class Value {
  public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(double d) : data_(Number(d)) {}
    Value(int i) : data_(Number(int64_t{i})) {}
    Value(unsigned u) : data_(Number(uint64_t{u})) {}
    Value(long i) : data_(Number(int64_t{i})) {}
    Value(unsigned long u) : data_(Number(uint64_t{u})) {}
    Value(long long i) : data_(Number(int64_t{i})) {}
    Value(unsigned long long u) : data_(Number(uint64_t{u})) {}
    Value(Number n) : data_(n) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_null() const noexcept { return kind() == Kind::null; }

    // Typed views: nothing (or null) when the value is of another kind.
    std::optional<bool> as_bool() const noexcept;
    const Number* number() const noexcept { return std::get_if<Number>(&data_); }
    // Any number converted to the nearest double.
    std::optional<double> as_number() const noexcept;
    // The number when it is whole (an integer, or a float without fraction)
    // and within the range of the result type.
    std::optional<int64_t> as_int64() const noexcept;
    std::optional<uint64_t> as_uint64() const noexcept;
    const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
    const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
    Array* as_array() noexcept { return std::get_if<Array>(&data_); }
    const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
    Object* as_object() noexcept { return std::get_if<Object>(&data_); }

    // Member lookup on an object; null for a missing key or a non-object.
    const Value* find(std::string_view key) const noexcept;

    friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

  private:
    std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data_{nullptr};
};

struct Member {
    std::string key;
    Value value;

    friend bool operator==(const Member& a, const Member& b) = default;
};

// Where reading stopped: the byte offset of the reader's cursor and the same
// place as a 1-based line and column (see qev/json_reader.hpp).
struct Position {
    size_t offset = 0;
    size_t line = 1;
    size_t column = 1;

    friend bool operator==(const Position& a, const Position& b) = default;
};

struct ReadError {
    size_t offset = 0;    // byte offset where reading stopped
    std::string message;  // e.g. "expected ':'" or "duplicate field `op`"
    size_t line = 1;
    size_t column = 1;

    // "{message} at line {line} column {column}".
    std::string text() const;
};

// The nesting limit of `read` without an explicit one.
inline constexpr size_t max_depth = 512;

// Reads one whole document: a value with only white space around it. Reading
// never recurses; writing, comparing and destroying a tree recurse once per
// level, so the limit also bounds those.
std::expected<Value, ReadError> read(std::string_view text, size_t depth_limit = max_depth);

enum class Layout { compact, indented };

// Compact: no white space. Indented: two spaces per level, one member or
// element per line, empty containers as {} and [].
std::string write(const Value& value, Layout layout = Layout::compact);

// Appends `text` as a JSON string literal (quotes included).
void append_quoted(std::string& out, std::string_view text);

// The shortest text that reads back to the same double, always with a point
// or an exponent ("2.0", "0.5", "1e+300"); "NaN", "inf", "-inf" otherwise.
std::string format_float(double value);

}  // namespace qev::json
