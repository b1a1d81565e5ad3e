/*
 * Turns column values and database errors into text and implements the checked conversions of
 * `Value`. Each conversion tests the held variant through a typed pointer and either returns the
 * payload or goes through `decode_error`, which puts the debug form of the value into the message.
 * The overloads for expiring values move the payload out and leave Null behind, those for const
 * values copy it, and the `expect_` views copy nothing.
 */
#include "qev_model/value.hpp"

#include <fmt/format.h>

#include "qev/numbers.hpp"
#include "qev/quoted.hpp"

namespace qev_model {

std::string_view db_error_kind_name(DbErrorKind kind) noexcept {
    switch (kind) {
        case DbErrorKind::Driver:
            return "Driver";
        case DbErrorKind::Schema:
            return "Schema";
        case DbErrorKind::BadKey:
            return "BadKey";
        case DbErrorKind::Decode:
            return "Decode";
        case DbErrorKind::Unsupported:
            return "Unsupported";
        case DbErrorKind::Deny:
            return "Deny";
    }
    // Reached just for a number outside the enum; the switch has no default, so compilers can warn
    // when a new kind lacks a case.
    return "Driver";
}

std::string DbError::display() const {
    return fmt::format("{}: {}", db_error_kind_name(kind), message);
}

std::string_view value_kind_name(ValueKind kind) noexcept {
    switch (kind) {
        case ValueKind::Null:
            return "Null";
        case ValueKind::Int:
            return "Int";
        case ValueKind::Real:
            return "Real";
        case ValueKind::Text:
            return "Text";
        case ValueKind::Blob:
            return "Blob";
    }
    return "Null";
}

namespace {

// Shortest round-trip text, with ".0" on integral values so that a Real never
// reads like an Int.
std::string real_text(double v) {
    std::string text = qev::format_number(v);
    // Text made of digits and a minus sign alone gets the suffix: "5" becomes "5.0", while "0.5"
    // and "nan" contain other characters and stay as they are.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

void append_quoted(std::string& out, std::string_view text) {
    qev::append_debug_quoted(out, text);
}

DbError decode_error(std::string_view expected, const Value& found) {
    // The whole payload goes into the message, as in `expected INTEGER, found Text("a")`, so its
    // length grows with the value.
    return DbError{fmt::format("expected {}, found {}", expected, found.debug()),
                   DbErrorKind::Decode};
}

}  // namespace

std::string Value::debug() const {
    // The pointers below are dereferenced unchecked because `kind()` is the index of the
    // alternative held.
    switch (kind()) {
        case ValueKind::Null:
            return "Null";
        case ValueKind::Int:
            return fmt::format("Int({})", *if_int());
        case ValueKind::Real:
            return fmt::format("Real({})", real_text(*if_real()));
        case ValueKind::Text: {
            std::string out = "Text(";
            append_quoted(out, *if_text());
            out += ')';
            return out;
        }
        case ValueKind::Blob:
            return fmt::format("Blob([{}])", fmt::join(*if_blob(), ", "));
    }
    return "Null";
}

std::expected<int64_t, DbError> Value::into_integer() const {
    if (const int64_t* v = if_int()) return *v;
    return std::unexpected(decode_error("INTEGER", *this));
}

std::expected<bool, DbError> Value::into_bool() const {
    if (const int64_t* v = if_int()) return *v != 0;
    // Names INTEGER because a boolean column is read as an Int: 0 is false, and other numbers,
    // negative ones included, are true.
    return std::unexpected(decode_error("INTEGER", *this));
}

std::expected<double, DbError> Value::into_real() const {
    if (const double* v = if_real()) return *v;
    // Accepts an Int where a Real is wanted, but `into_integer` does not accept the reverse.
    // Beyond 2^53 the number may be rounded: 9007199254740993 becomes 9007199254740992.
    if (const int64_t* v = if_int()) return static_cast<double>(*v);
    return std::unexpected(decode_error("REAL", *this));
}

std::expected<std::string, DbError> Value::into_text() && {
    if (std::string* v = std::get_if<3>(&data_)) {
        std::string out = std::move(*v);
        // A moved-from string would still count as Text, so the value is set to Null to show it
        // was consumed.
        data_ = Null{};
        return out;
    }
    // The message must be built before the value is cleared, or it would report Null instead of
    // what was found. A failed conversion consumes the value too.
    auto error = decode_error("TEXT", *this);
    data_ = Null{};
    return std::unexpected(std::move(error));
}

std::expected<std::string, DbError> Value::into_text() const& {
    if (const std::string* v = if_text()) return *v;
    return std::unexpected(decode_error("TEXT", *this));
}

std::expected<Bytes, DbError> Value::into_blob() && {
    if (Bytes* v = std::get_if<4>(&data_)) {
        Bytes out = std::move(*v);
        data_ = Null{};
        return out;
    }
    // As in `into_text`, the error is built first and the value then ends up Null.
    auto error = decode_error("BLOB", *this);
    data_ = Null{};
    return std::unexpected(std::move(error));
}

std::expected<Bytes, DbError> Value::into_blob() const& {
    if (const Bytes* v = if_blob()) return *v;
    return std::unexpected(decode_error("BLOB", *this));
}

std::expected<std::span<const uint8_t>, DbError> Value::expect_blob() const& {
    // The span points into this value and dangles once the value is destroyed or given other
    // contents.
    if (const Bytes* v = if_blob()) return std::span<const uint8_t>(*v);
    return std::unexpected(decode_error("BLOB", *this));
}

std::expected<std::string_view, DbError> Value::expect_text() const& {
    // Same lifetime as the span of `expect_blob`; embedded zero bytes are kept, as the view
    // carries its length.
    if (const std::string* v = if_text()) return std::string_view(*v);
    return std::unexpected(decode_error("TEXT", *this));
}

}  // namespace qev_model
