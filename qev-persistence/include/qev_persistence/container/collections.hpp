// Small lists the container gathers from its tables, live queries and
// relation caches before it writes SQL or refreshes state. Each routine only
// reads its inputs and returns a new list (`retain_ids` edits in place); none
// can fail.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qev_persistence/container/table_entry.hpp"
#include "qev_persistence/query/record_source.hpp"

namespace qev_persistence {

using TableMap = std::map<uint64_t, TableEntry>;

// A strong reference to every entry still alive, in list order.
template <class T>
std::vector<std::shared_ptr<T>> live_queries(const std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> alive;
    for (const auto& weak : list) {
        if (auto strong = weak.lock()) alive.push_back(std::move(strong));
    }
    return alive;
}

// "{0} = excluded.{0}" for every column that is not a conflict column, in
// column order.
std::vector<std::string> upsert_assignments(const std::vector<std::string>& columns,
                                            const std::vector<std::string>& conflict_columns);

// What the container needs to re-read the held records of one table.
struct TableReloadItem {
    std::string columns;  // column names joined by ", "
    uint64_t store_id = 0;
    qev_model::TableOps ops;
    std::string table;
    std::vector<std::string> key_columns;
};

// One item per table, in the map's order.
std::vector<TableReloadItem> table_reload_items(const TableMap& tables);

// The store ids of the tables whose name begins with `prefix` (a schema name
// and "."), compared as bytes.
std::vector<uint64_t> tables_with_prefix(const TableMap& tables, std::string_view prefix);

template <class V>
struct LinkEntry {
    uint64_t second = 0;
    V value;
};

// The second id and a copy of the value of every entry whose first id is
// `id`, in the map's order.
template <class V>
std::vector<LinkEntry<V>> link_entries_for(const std::map<std::pair<uint64_t, uint64_t>, V>& map,
                                           uint64_t id) {
    std::vector<LinkEntry<V>> out;
    for (auto it = map.lower_bound({id, 0}); it != map.end() && it->first.first == id; ++it) {
        out.push_back(LinkEntry<V>{it->first.second, it->second});
    }
    return out;
}

template <class Range>
std::vector<uint64_t> collect_ids(const Range& ids) {
    return std::vector<uint64_t>(std::begin(ids), std::end(ids));
}

// Keeps, in order, only the ids the set contains.
void retain_ids(std::vector<uint64_t>& ids, const std::unordered_set<uint64_t>& keep);

// One catalog table per table entry: its name, first key column, full-text
// table and geographic index (by column names).
std::vector<CatalogTable> catalog_tables(const TableMap& tables);

// A copy of each relation edge, in order.
std::vector<RelationEdge> relation_edges(const std::vector<WiredRelation>& relations);

}  // namespace qev_persistence
