// The probe statements, built from the same texts and table declarations
// as the catalog's queries.
#include "catalog/catalog_probes.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "catalog/catalog.hpp"
#include "qev_model/app_records/catalog_rows.hpp"
#include "qev_persistence/container/listener_tables.hpp"

namespace qevapp {

// Every entry pairs a statement with one value per "?" in it. The texts come from the shared query
// constants or are spelled out here, so a change to a query spelled out here has to be repeated by
// hand.
std::vector<CatalogProbe> catalog_probes() {
    namespace sql = qev_model::catalog_sql;
    using qev_persistence::Value;
    const qev_persistence::TableDecl& stations = qev_persistence::catalog_stations_table();
    std::string columns;
    // Names come from the table declaration, not from "*", so a catalog copy that lacks a declared
    // column fails this probe. Columns a and b give "a, b"; the separator is skipped while the
    // text is still empty.
    for (const auto& column : stations.columns) {
        if (!columns.empty()) columns += ", ";
        columns += column.column;
    }
    // Sixteen bytes is the length of a uuid; the tags and the streams statement both bind it.
    const Value uuid = Value::blob(std::vector<uint8_t>(16, 0));
    return {
        {fmt::format("SELECT {} FROM {} WHERE rowid = ?", columns, stations.table),
         {Value::integer(1)}},
        {std::string(sql::STATION_TAGS), {uuid}},
        {std::string(sql::STATION_STREAMS), {uuid}},
        {sql::station_uuids_by_rowid(1), {Value::integer(1)}},
        {"SELECT catalog.stations.rowid, qev_rank.rank FROM catalog.stations JOIN "
         "catalog.stations_fts AS qev_rank ON qev_rank.rowid = catalog.stations.rowid AND "
         "qev_rank.stations_fts MATCH ? LIMIT 1",
         {Value::text(search_match_text("probe").value_or("probe"))}},
        {"SELECT sl.station_uuid FROM catalog.station_languages sl JOIN catalog.languages l ON "
         "l.id = sl.language_id WHERE l.slug = ? LIMIT 1",
         {Value::text("probe")}},
    };
}

}  // namespace qevapp
