// The SQLite storage driver: one connection, confined to the thread that
// opened it, with the connection-wide settings of a `StoreConfig` and a
// cache of prepared statements.
//
// Invariants:
// 1. At most `kStatementCacheSize` prepared statements stay cached between
//    calls; the least recently used one is finalised first. A statement in
//    use is out of the cache, so a row callback may run the same SQL again.
// 2. Every connection registers `qev_fold`, runs with foreign keys as
//    configured, and treats schemas as untrusted (defensive mode on, trusted
//    schema off): attached files come from outside.
// 3. Dropping the driver finalises every cached statement, then closes.
#pragma once

#include <cstddef>
#include <memory>

#include "qev_persistence/storage_driver.hpp"
#include "qev_persistence/store_config.hpp"

namespace qev_persistence {

inline constexpr size_t kStatementCacheSize = 16;

class SqliteDriver final : public StorageDriver {
  public:
    // Opens the database `config` names (consumed). With a key the file is
    // opened (and created) and then refused with kind `Unsupported`.
    static std::expected<std::unique_ptr<SqliteDriver>, DbError> open(StoreConfig config);

    ~SqliteDriver() override;
    SqliteDriver(const SqliteDriver&) = delete;
    SqliteDriver& operator=(const SqliteDriver&) = delete;

    std::expected<uint64_t, DbError> execute(std::string_view sql, const Params& params) override;
    std::expected<void, DbError> query(std::string_view sql, const Params& params,
                                       const RowCallback& on_row) override;
    std::expected<void, DbError> begin() override;
    std::expected<void, DbError> commit() override;
    std::expected<void, DbError> rollback() override;
    std::expected<void, DbError> execute_batch(std::string_view sql) override;
    std::expected<void, DbError> query_uncached(std::string_view sql, const Params& params,
                                                const NamedRowCallback& on_row) override;

    // The connection, for callers that need SQLite directly. Owned by the driver.
    sqlite3* connection() const noexcept;
    // How many prepared statements the cache holds now.
    size_t cached_statement_count() const noexcept;

    struct State;

  private:
    explicit SqliteDriver(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qev_persistence
