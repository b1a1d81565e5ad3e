// A small schema shared by the rendering tests: a bare table t keyed by k,
// the attached station catalog with its full-text and R-tree indexes, its tag
// link table, and the listener's notes (with a full-text index of their own) linked to
// stations.
#pragma once

#include "qev_persistence/query/record_source.hpp"

namespace qev_test_schema {

using qev_persistence::CatalogRecordSource;
using qev_persistence::CatalogTable;
using qev_persistence::RelationEdge;
using qev_persistence::WiredRelation;

inline CatalogRecordSource make_source(bool has_fold) {
    std::vector<CatalogTable> tables{
        {"t", "k", std::nullopt, std::nullopt},
        {"catalog.stations", "rowid", "catalog.stations_fts",
         CatalogTable::GeoIndex{"lat", "lon", "catalog.stations_geo"}},
        {"catalog.tags", "id", std::nullopt, std::nullopt},
        {"notes", "id", "notes_fts", std::nullopt},
    };
    std::vector<WiredRelation> relations{
        {"notes", "station", RelationEdge::Forward{"rowid", "uuid", "station"}},
        {"catalog.stations", "notes", RelationEdge::Backward{"station", "uuid"}},
        {"catalog.stations", "tags",
         RelationEdge::LinkTable{"catalog.station_tags", "station_id", "tag_id", "rowid", "id"}},
    };
    return CatalogRecordSource(std::move(tables), std::move(relations), has_fold);
}

}  // namespace qev_test_schema
