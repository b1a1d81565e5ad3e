// The catalog probes: one of each statement the application runs on an
// attached catalog, with stand-in values, so that a downloaded catalog can be
// shown to answer them all before it replaces the installed one. They sit
// beside the catalog's queries so that a new kind of query gets its probe
// where it is written.
#pragma once

#include <string>
#include <vector>

#include "qev_persistence/storage_driver.hpp"

namespace qevapp {

struct CatalogProbe {
    std::string sql;
    qev_persistence::Params params;
};

// The record reads of `Station`, a station's tags and streams, the rowid
// lookup, the search's full-text join and the language route's subquery;
// not the summary counts, which `summary_counts` reads itself.
std::vector<CatalogProbe> catalog_probes();

}  // namespace qevapp
