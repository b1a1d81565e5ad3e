// The storage interface behind a model container: statements with bound
// `Value` parameters, rows handed to a callback one at a time, and the
// transaction statements. `SqliteDriver` is its implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev_persistence/value.hpp"

namespace qev_persistence {

// The values of one result row. A row handed to a callback exists only for
// that call.
class Row {
  public:
    virtual ~Row() = default;
    virtual size_t len() const = 0;
    // A copy of the value at `index`; nothing past the end.
    virtual std::optional<Value> get(size_t index) const = 0;
    bool is_empty() const { return len() == 0; }
    // Every value, in column order.
    std::vector<Value> values() const;
};

// A row over a list of values.
class ValuesRow final : public Row {
  public:
    explicit ValuesRow(std::vector<Value> values) : values_(std::move(values)) {}
    size_t len() const override { return values_.size(); }
    std::optional<Value> get(size_t index) const override;
    const std::vector<Value>& values_ref() const { return values_; }

  private:
    std::vector<Value> values_;
};

using Params = std::vector<Value>;
// Called once per result row, in the order the database returns them.
using RowCallback = std::function<void(const Row&)>;
// As RowCallback, with the statement's column names.
using NamedRowCallback = std::function<void(const std::vector<std::string>& columns, const Row&)>;

// Parameters bind by position, the first to the first "?". Every error has
// kind `Driver`.
class StorageDriver {
  public:
    virtual ~StorageDriver() = default;

    // Runs one statement that yields no rows; the number of rows it changed.
    virtual std::expected<uint64_t, DbError> execute(std::string_view sql,
                                                     const Params& params) = 0;
    // Runs one statement and hands every row to `on_row`. Rows delivered
    // before a failure stay delivered.
    virtual std::expected<void, DbError> query(std::string_view sql, const Params& params,
                                               const RowCallback& on_row) = 0;
    virtual std::expected<void, DbError> begin() = 0;
    virtual std::expected<void, DbError> commit() = 0;
    virtual std::expected<void, DbError> rollback() = 0;
    // Runs every statement of `sql` in order; rows are discarded.
    virtual std::expected<void, DbError> execute_batch(std::string_view sql) = 0;
    // As `query`, prepared afresh (never cached), with the column names.
    virtual std::expected<void, DbError> query_uncached(std::string_view sql, const Params& params,
                                                        const NamedRowCallback& on_row) = 0;
};

}  // namespace qev_persistence
