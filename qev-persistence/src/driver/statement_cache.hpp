// Prepared statements keyed by SQL text, at most a fixed number of them; the
// least recently used one is finalised when a new one would exceed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qev_persistence/sqlite_handles.hpp"

namespace qev_persistence::detail {

class StatementCache {
  public:
    explicit StatementCache(size_t capacity) : capacity_(capacity) {}

    // Removes the statement for `sql` from the cache and hands it over;
    // null when none is cached. A taken statement is out of the cache until
    // `put` returns it, so nested use of the same text prepares another.
    StatementHandle take(std::string_view sql);

    // Caches `stmt` as the most recently used statement for `sql`. When the
    // text is already cached (a nested use prepared a second one) the new
    // statement is finalised instead.
    void put(std::string_view sql, StatementHandle stmt);

    // Finalises every cached statement.
    void clear() noexcept { entries_.clear(); }
    size_t size() const noexcept { return entries_.size(); }

  private:
    struct Entry {
        std::string sql;
        StatementHandle stmt;
        uint64_t last_use;
    };
    size_t capacity_;
    uint64_t clock_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace qev_persistence::detail
