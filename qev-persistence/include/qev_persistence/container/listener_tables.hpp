// The declarations of the listener's tables in "lirra.db" (notes, recents,
// taggings, favorites) and of the attached, read-only catalog.stations.
#pragma once

#include <span>

#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/container/table_schema.hpp"

namespace qev_persistence {

const TableDecl& notes_table();
const TableDecl& recents_table();
const TableDecl& taggings_table();
const TableDecl& favorites_table();

// The four listener tables in the order the application registers them:
// favorites, recents, notes, taggings.
std::span<const TableDecl* const> listener_tables();

// catalog.stations: 19 columns, no seed and no DDL (the table is attached,
// never created or altered).
const TableDecl& catalog_stations_table();

// The schema of "lirra.db": the four listener tables with their stores,
// registered favorites, recents, notes, taggings; no link declarations.
ModelSchema listener_schema();

// The schema of the attached catalog: catalog.stations with its store and
// no DDL.
ModelSchema catalog_schema();

}  // namespace qev_persistence
