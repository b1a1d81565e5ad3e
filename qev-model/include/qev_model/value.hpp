// `Value`: the value of one database column as the record bindings and the
// persistence layer exchange it — Null, Int, Real, Text or Blob — with its
// debug form and the checked conversions that fail with `Decode` errors.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qev_model/db_error.hpp"

namespace qev_model {

using Bytes = std::vector<uint8_t>;

enum class ValueKind : uint8_t { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

class Value {
  public:
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    // Alternatives in the order of `ValueKind`.
    using Storage = std::variant<Null, int64_t, double, std::string, Bytes>;

    Value() = default;
    Value(Null) {}
    explicit Value(Storage storage) : data_(std::move(storage)) {}

    static Value null() { return Value(); }
    static Value integer(int64_t v) { return Value(Storage(std::in_place_index<1>, v)); }
    static Value real(double v) { return Value(Storage(std::in_place_index<2>, v)); }
    static Value text(std::string v) {
        return Value(Storage(std::in_place_index<3>, std::move(v)));
    }
    // A `Blob` holding a copy of the bytes (also the form of 16-byte uuid keys).
    static Value blob(std::span<const uint8_t> bytes) {
        return Value(Storage(std::in_place_index<4>, Bytes(bytes.begin(), bytes.end())));
    }
    static Value blob(Bytes bytes) {
        return Value(Storage(std::in_place_index<4>, std::move(bytes)));
    }

    ValueKind kind() const noexcept { return static_cast<ValueKind>(data_.index()); }
    bool is_null() const noexcept { return kind() == ValueKind::Null; }

    // Typed views; null when the value holds another variant.
    const int64_t* if_int() const noexcept { return std::get_if<1>(&data_); }
    const double* if_real() const noexcept { return std::get_if<2>(&data_); }
    const std::string* if_text() const noexcept { return std::get_if<3>(&data_); }
    const Bytes* if_blob() const noexcept { return std::get_if<4>(&data_); }

    const Storage& storage() const noexcept { return data_; }

    // Debug form: the variant name, then the payload in parentheses: Null,
    // Int(5), Real(1.0), Text("a\"b"), Blob([1, 2]).
    std::string debug() const;

    // Int gives its number; anything else fails with
    // "expected INTEGER, found {debug}".
    std::expected<int64_t, DbError> into_integer() const;
    // Int gives "not zero"; anything else fails as `into_integer` does.
    std::expected<bool, DbError> into_bool() const;
    // Real gives its number, Int its nearest float; anything else fails with
    // "expected REAL, found {debug}".
    std::expected<double, DbError> into_real() const;
    // Text gives its text; anything else fails with "expected TEXT, found {debug}".
    std::expected<std::string, DbError> into_text() &&;
    std::expected<std::string, DbError> into_text() const&;
    // Blob gives its bytes; anything else fails with "expected BLOB, found {debug}".
    std::expected<Bytes, DbError> into_blob() &&;
    std::expected<Bytes, DbError> into_blob() const&;
    // The query model's name for `into_blob` on a value it consumes.
    std::expected<Bytes, DbError> expect_blob() && { return std::move(*this).into_blob(); }

    // Borrowing checks: views into the value, which stays unchanged. They fail
    // with the same Decode messages as the conversions.
    std::expected<int64_t, DbError> expect_integer() const { return into_integer(); }
    std::expected<std::span<const uint8_t>, DbError> expect_blob() const&;
    std::expected<std::string_view, DbError> expect_text() const&;

    // Structural equality: same variant and same payload (a NaN Real equals
    // nothing, an Int never equals a Real).
    friend bool operator==(const Value&, const Value&) = default;

  private:
    Storage data_;
};

// The name of a variant as the debug form writes it ("Null", "Int", …).
std::string_view value_kind_name(ValueKind kind) noexcept;

}  // namespace qev_model

template <>
struct fmt::formatter<qev_model::Value> : fmt::formatter<std::string_view> {
    auto format(const qev_model::Value& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.debug(), ctx);
    }
};
