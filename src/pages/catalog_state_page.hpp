// The catalog state page: stands in the content area while no station
// catalog is attached and shows what the synchroniser is doing: the heading,
// the status text, the download's progress while downloading and "Try
// Again" after a failure. It holds no state; every text and condition
// follows the synchroniser's status. Main thread only.
#pragma once

#include "catalog/catalog.hpp"
#include "qev_pieces/piece.hpp"
#include "sync/catalog_sync.hpp"

namespace qevapp {

// The bar's value: received / total capped at 1 while downloading with a
// known total, else 0.
double catalog_progress_value(const CatalogStatus& status);

qev_pieces::Piece catalog_state_page(Catalog catalog, CatalogSync sync);

}  // namespace qevapp
