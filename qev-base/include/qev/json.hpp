// JSON values, a strict reader and a writer (RFC 8259).
//
// Reading accepts exactly one value with surrounding white space, well-formed
// UTF-8 only, and nesting up to `max_depth`; anything else is a ReadError
// with the byte offset where reading stopped. Numbers are doubles (integers
// up to 2^53 are exact). Objects keep their members in source order; a
// repeated key keeps its last value in the place of its first. Writing gives
// the shortest round-trip number text (non-finite numbers become null) and
// never depends on the C locale.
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

class Object {
  public:
    // The member's value, or null when there is no such key.
    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    // Replaces the value of an existing key in place, or appends the member.
    Value& set(std::string key, Value value);

    const std::vector<Member>& members() const noexcept { return members_; }
    size_t size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }

    // Equal when both hold the same keys with equal values, in any order.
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
    Value(double d) : data_(d) {}
    Value(int i) : data_(static_cast<double>(i)) {}
    Value(int64_t i) : data_(static_cast<double>(i)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_null() const noexcept { return kind() == Kind::null; }

    // Typed views: nothing (or null) when the value is of another kind.
    std::optional<bool> as_bool() const noexcept;
    std::optional<double> as_number() const noexcept;
    // The number when it is integral and within the range of int64_t.
    std::optional<int64_t> as_int64() const noexcept;
    const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
    const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
    Array* as_array() noexcept { return std::get_if<Array>(&data_); }
    const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
    Object* as_object() noexcept { return std::get_if<Object>(&data_); }

    // Member lookup on an object; null for a missing key or a non-object.
    const Value* find(std::string_view key) const noexcept;

    friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

  private:
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data_{nullptr};
};

struct Member {
    std::string key;
    Value value;

    friend bool operator==(const Member& a, const Member& b) = default;
};

struct ReadError {
    size_t offset = 0;    // byte offset where reading stopped
    std::string message;  // e.g. "expected ':'"
};

inline constexpr size_t max_depth = 512;

std::expected<Value, ReadError> read(std::string_view text);

enum class Layout { compact, indented };

// Compact: no white space. Indented: two spaces per level, one member or
// element per line, empty containers as {} and [].
std::string write(const Value& value, Layout layout = Layout::compact);

// Appends `text` as a JSON string literal (quotes included).
void append_quoted(std::string& out, std::string_view text);

}  // namespace qev::json
