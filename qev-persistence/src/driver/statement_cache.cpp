// A linear cache: with at most sixteen entries a scan beats any index.
#include "statement_cache.hpp"

#include <algorithm>

namespace qev_persistence::detail {

StatementHandle StatementCache::take(std::string_view sql) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.sql == sql; });
    if (it == entries_.end()) return nullptr;
    StatementHandle stmt = std::move(it->stmt);
    entries_.erase(it);
    return stmt;
}

void StatementCache::put(std::string_view sql, StatementHandle stmt) {
    if (!stmt || capacity_ == 0) return;
    for (const auto& e : entries_) {
        if (e.sql == sql) return;  // `stmt` is finalised on return
    }
    if (entries_.size() >= capacity_) {
        auto oldest = std::min_element(
            entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
        entries_.erase(oldest);
    }
    entries_.push_back(Entry{std::string(sql), std::move(stmt), ++clock_});
}

}  // namespace qev_persistence::detail
