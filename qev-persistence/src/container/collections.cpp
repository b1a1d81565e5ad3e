// The container's gathering routines.
#include "qev_persistence/container/collections.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace qev_persistence {

// Builds the SET list of an upsert, where excluded is SQLite's name for the row the insert tried
// to add. Conflict columns are left out because they already match: columns {id, text} with
// conflict column {id} give "text = excluded.text". If the conflict columns cover the whole row,
// the list is empty.
std::vector<std::string> upsert_assignments(const std::vector<std::string>& columns,
                                            const std::vector<std::string>& conflict_columns) {
    std::vector<std::string> out;
    for (const auto& column : columns) {
        if (std::find(conflict_columns.begin(), conflict_columns.end(), column) ==
            conflict_columns.end()) {
            out.push_back(fmt::format("{0} = excluded.{0}", column));
        }
    }
    return out;
}

// Copies out what a reload needs, so the caller can end its borrow of the table map before it
// queries. The columns are joined in their stored order, which is also the order of the values in
// the rows read.
std::vector<TableReloadItem> table_reload_items(const TableMap& tables) {
    std::vector<TableReloadItem> out;
    for (const auto& [store_id, entry] : tables) {
        out.push_back(TableReloadItem{fmt::format("{}", fmt::join(entry.column_names, ", ")),
                                      store_id, entry.ops, entry.table, entry.key_columns});
    }
    return out;
}

// A plain text comparison: the prefix "catalog." finds catalog.stations, and an empty prefix
// matches every table.
std::vector<uint64_t> tables_with_prefix(const TableMap& tables, std::string_view prefix) {
    std::vector<uint64_t> out;
    for (const auto& [store_id, entry] : tables) {
        if (std::string_view(entry.table).starts_with(prefix)) out.push_back(store_id);
    }
    return out;
}

// The ids that remain keep their order and their duplicates; an empty keep set empties the list.
void retain_ids(std::vector<uint64_t>& ids, const std::unordered_set<uint64_t>& keep) {
    std::erase_if(ids, [&keep](uint64_t id) { return !keep.contains(id); });
}

std::vector<CatalogTable> catalog_tables(const TableMap& tables) {
    std::vector<CatalogTable> out;
    for (const auto& [store_id, entry] : tables) {
        CatalogTable table;
        table.name = entry.table;
        // For a key of several columns only the first is given; a table without key columns leaves
        // the member at its default.
        if (!entry.key_columns.empty()) table.key_column = entry.key_columns.front();
        table.fts_table = entry.fts_table;
        if (entry.geo) {
            // The geo entry names fields, while the index needs columns. With fields {id, lat} and
            // columns {id, geo_lat}, lat is at position 1 and becomes geo_lat. A position beyond
            // the columns gives back the field's own name.
            auto column_of = [&entry](const std::string& field) {
                auto it = std::find(entry.field_names.begin(), entry.field_names.end(), field);
                const auto position = static_cast<size_t>(it - entry.field_names.begin());
                return position < entry.column_names.size() ? entry.column_names[position] : field;
            };
            table.geo_index =
                CatalogTable::GeoIndex{column_of(entry.geo->latitude_field),
                                       column_of(entry.geo->longitude_field), entry.geo->geo_table};
        }
        out.push_back(std::move(table));
    }
    return out;
}

// Keeps the order of the relations, so an edge's position is also that of its relation.
std::vector<RelationEdge> relation_edges(const std::vector<WiredRelation>& relations) {
    std::vector<RelationEdge> out;
    out.reserve(relations.size());
    for (const auto& r : relations) out.push_back(r.edge);
    return out;
}

}  // namespace qev_persistence
