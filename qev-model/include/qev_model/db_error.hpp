// The error value of the record store and the persistence layer: a kind and
// a message. Recoverable failures travel as `std::expected<T, DbError>`.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qev_model {

// One-byte kind; the numbering is stable (0 Driver … 5 Deny).
enum class DbErrorKind : uint8_t {
    Driver = 0,  // a failure reported by SQLite or the driver
    Schema = 1,
    BadKey = 2,
    Decode = 3,  // a value of the wrong type
    Unsupported = 4,
    Deny = 5,  // a delete refused by a relation
};

// The kind's name exactly as displayed ("Driver", "Decode", …).
std::string_view db_error_kind_name(DbErrorKind kind) noexcept;

struct DbError {
    std::string message;
    DbErrorKind kind = DbErrorKind::Driver;

    // "{kind name}: {message}".
    std::string display() const;

    friend bool operator==(const DbError&, const DbError&) = default;
};

inline DbError make_db_error(DbErrorKind kind, std::string message) {
    return DbError{std::move(message), kind};
}

}  // namespace qev_model

template <>
struct fmt::formatter<qev_model::DbErrorKind> : fmt::formatter<std::string_view> {
    auto format(qev_model::DbErrorKind kind, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(qev_model::db_error_kind_name(kind), ctx);
    }
};

template <>
struct fmt::formatter<qev_model::DbError> : fmt::formatter<std::string_view> {
    auto format(const qev_model::DbError& error, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};
