// The container's per-table record: what non-generic persistence code needs
// to reach one record type's table and store.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qev_model/table_ops.hpp"

namespace qev_persistence {

// A geographic index over two columns of a table.
struct GeoDecl {
    std::string latitude_field;
    std::string longitude_field;
    std::string geo_table;
};

struct TableEntry {
    std::vector<std::string> key_columns;  // ["id"], or ["rowid"] for the catalog
    std::vector<std::string> column_names;
    std::vector<std::string> field_names;
    std::optional<std::string> fts_table;
    std::optional<GeoDecl> geo;
    std::string table;
    // The key condition builder and the nine store operations, each holding
    // a copy of the store handle.
    qev_model::TableOps ops;
};

}  // namespace qev_persistence
