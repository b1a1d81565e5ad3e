// The installed copy of the catalog: attached with the counts kept for it,
// and the counts an install or a start counted kept beside it (see
// kept_counts.hpp for the file).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "catalog/catalog.hpp"
#include "sync/catalog_paths.hpp"
#include "sync/manifest.hpp"

namespace qevapp {

// Keeps the counts of the catalog with this (lower-case) digest beside it,
// or, with none, removes what was kept: a catalog that stores its counts
// needs no file. A counts file that cannot be written goes, so that no
// other catalog's stays.
void keep_counts(const std::filesystem::path& file, std::string_view sha256,
                 const std::optional<CatalogCounts>& counts);

// Attaches the installed copy with the counts kept for its manifest's
// catalog, else with the ones it stores or counts. Gives the counted ones
// when a manifest names the catalog they are for, so that the caller may
// keep them.
std::expected<std::optional<CatalogCounts>, DbError> attach_installed_copy(
    const Catalog& catalog, const CatalogPaths& paths, const std::optional<Manifest>& manifest);

}  // namespace qevapp
