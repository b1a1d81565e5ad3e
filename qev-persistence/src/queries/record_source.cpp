/*
 * Answers the renderer's questions about tables, keys, relations and indexes from lists fixed at
 * construction. Lookups are linear and take the first matching entry, and an unknown name yields
 * nullopt, which leaves the caller to choose between an error and a plainer form of SQL.
 */
#include "qev_persistence/query/record_source.hpp"

namespace qev_persistence {

CatalogRecordSource::CatalogRecordSource(std::vector<CatalogTable> tables,
                                         std::vector<WiredRelation> relations, bool has_fold)
    : tables_(std::move(tables)), relations_(std::move(relations)), has_fold_(has_fold) {}

// The pointer refers into `tables_` and is valid only while that vector stays unchanged.
const CatalogTable* CatalogRecordSource::find_table(std::string_view name) const {
    for (const CatalogTable& t : tables_) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

std::optional<RelationEdge> CatalogRecordSource::relation(std::string_view table,
                                                          std::string_view field) const {
    // Table and field must both match, since different tables may use the same field name.
    for (const WiredRelation& r : relations_) {
        if (r.table == table && r.field == field) return r.edge;
    }
    return std::nullopt;
}

std::optional<std::string> CatalogRecordSource::key_column(std::string_view table) const {
    const CatalogTable* t = find_table(table);
    if (t == nullptr) return std::nullopt;
    return t->key_column;
}

std::optional<std::string> CatalogRecordSource::fts_table(std::string_view table) const {
    const CatalogTable* t = find_table(table);
    if (t == nullptr) return std::nullopt;
    return t->fts_table;
}

std::optional<std::string> CatalogRecordSource::geo_index(std::string_view table,
                                                          std::string_view lat_column,
                                                          std::string_view lon_column) const {
    const CatalogTable* t = find_table(table);
    if (t == nullptr || !t->geo_index) return std::nullopt;
    // The index is used only for exactly its own pair of columns, in that order. Otherwise nullopt
    // makes the renderer use plain range tests alone.
    if (t->geo_index->lat_column != lat_column || t->geo_index->lon_column != lon_column) {
        return std::nullopt;
    }
    return t->geo_index->rtree_table;
}

}  // namespace qev_persistence
