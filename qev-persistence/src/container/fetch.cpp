// Loading records by key into their stores, and trimming the stores back to
// the record cap afterwards.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unordered_set>

#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/key_values.hpp"

namespace qev_persistence {

// One key column gives "id IN (?, ?)" for two keys; several give one predicate for each key,
// joined by OR. The values are added in the order of their marks, which binding depends on. Needs
// at least one key, since a WHERE with no predicate is not valid SQL; both callers leave before
// this when they have none.
qev_model::KeyCondition keys_condition(const TableEntry& entry, std::span<const uint64_t> keys) {
    qev_model::KeyCondition condition;
    if (entry.key_columns.size() == 1) {
        std::string marks;
        for (uint64_t key : keys) {
            marks += marks.empty() ? "?" : ", ?";
            condition.values.push_back(record_key_to_value(key));
        }
        condition.sql = fmt::format("{} IN ({})", entry.key_columns.front(), marks);
        return condition;
    }
    for (uint64_t key : keys) {
        auto one = entry.ops.key_predicate(key);
        if (!condition.sql.empty()) condition.sql += " OR ";
        // The parentheses hold the terms of one key together, whatever operators its predicate
        // uses.
        condition.sql += "(" + one.sql + ")";
        for (auto& v : one.values) condition.values.push_back(std::move(v));
    }
    return condition;
}

// An unknown store, or keys that are all held already, is a success without a query. A key that
// has no row is no error either: it just loads nothing, so callers must still check that a record
// is there.
std::expected<void, DbError> ModelContainer::fetch_missing(uint64_t store_id,
                                                           std::span<const uint64_t> keys) {
    std::optional<TableEntry> entry = table_entry(store_id);
    if (!entry) return {};
    const std::string columns = fmt::format("{}", fmt::join(entry->column_names, ", "));
    std::vector<uint64_t> selected;
    {
        // The queue is borrowed only while the keys are chosen and is free again by the time
        // load_rows changes the store.
        auto changes = changes_.borrow();
        for (uint64_t key : keys) {
            if (entry->ops.contains(key)) continue;
            auto pending = changes->pending.find(RecordPair{store_id, key});
            // A record deleted in memory still has its row until the next flush; loading that row
            // would bring the record back.
            if (pending != changes->pending.end() &&
                std::holds_alternative<PendingChange::Delete>(pending->second.state)) {
                continue;
            }
            selected.push_back(key);
        }
    }
    if (selected.empty()) return {};
    for (size_t start = 0; start < selected.size(); start += key_chunk) {
        const auto chunk =
            std::span(selected).subspan(start, std::min(key_chunk, selected.size() - start));
        auto condition = keys_condition(*entry, chunk);
        qev_model::ValueRows rows;
        std::expected<void, DbError> result;
        {
            // Rows are collected first and stored after the access has ended, so nothing that
            // storing them sets off finds the driver borrowed.
            auto access = driver();
            result = access->query(
                fmt::format("SELECT {} FROM {} WHERE {}", columns, entry->table, condition.sql),
                condition.values, [&rows](const Row& row) { rows.push_back(row.values()); });
        }
        if (!result) return result;
        // Each chunk is stored as it arrives. If a later chunk fails, the earlier ones stay held
        // and the trim below is not reached.
        auto stored = entry->ops.load_rows(std::move(rows));
        if (!stored) return std::unexpected(std::move(stored.error()));
    }
    // Every record asked for is spared, those already held too: a window of
    // rows is fetched before its readers subscribe, and trimming one of its
    // held records would leave that row without its record.
    trim_store(store_id, keys);
    return {};
}

// Lets a store grow past the cap by some slack and then asks for enough evictions to reach the cap
// again, so a full store is not trimmed at each fetch. A cap of UINT64_MAX turns trimming off.
void ModelContainer::trim_store(uint64_t store_id, std::span<const uint64_t> fetched) {
    if (record_cap_ == UINT64_MAX) return;
    std::optional<TableEntry> entry = table_entry(store_id);
    if (!entry) return;
    // An eighth of the cap, held between 64 and 4096. A cap of 1000 gives 125, so trimming starts
    // at 1126 records and asks for 126 to go; a cap of 100 gives 64, and one of 100000 gives 4096.
    const uint64_t slack = std::min<uint64_t>(std::max<uint64_t>(record_cap_ / 8, 64), 4096);
    const uint64_t count = entry->ops.len();
    if (count <= record_cap_ + slack) return;
    const std::vector<uint64_t> keys = entry->ops.keys();
    // The comparison keeps the unsigned subtraction from wrapping around.
    const size_t excess = keys.size() > record_cap_ ? keys.size() - record_cap_ : 0;
    const std::unordered_set<uint64_t> spared(fetched.begin(), fetched.end());
    std::vector<uint64_t> candidates;
    {
        auto changes = changes_.borrow();
        // A queued change of the whole store may concern records that have no pending entry of
        // their own, so nothing is trimmed until it is written.
        if (std::find(changes->store_wide.begin(), changes->store_wide.end(), store_id) !=
            changes->store_wide.end()) {
            return;
        }
        for (uint64_t key : keys) {
            if (spared.contains(key)) continue;
            // A record with a queued change stays held until that change has been written.
            if (changes->pending.contains(RecordPair{store_id, key})) continue;
            candidates.push_back(key);
        }
    }
    // The excess is an upper limit. Observed, spared and pending records stay, so the store can
    // remain above its cap.
    entry->ops.evict_unobserved(candidates, excess);
}

}  // namespace qev_persistence
