// The summary counts kept beside an installed catalog that stores none: a
// catalog of an older writer is counted once, when it is installed (or at
// the first start that finds no counts for it), and later starts read the
// few entries back instead of counting every station. The file names the
// SHA-256 of the catalog it counts, and a start uses it only for the
// installed manifest's catalog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.hpp"

namespace qevapp {

// A kept counts file is read up to this size: far more than the entries of
// any real catalog.
inline constexpr uint64_t kept_counts_max_bytes = uint64_t{64} << 20;

// The file's bytes: {"catalog_sha256", "countries", "languages",
// "station_count", "tags"}, every list as [key, label, count] entries in
// their order; compact. Digests here are lower-case hex, as the install
// compares them.
std::string kept_counts_text(std::string_view sha256, const CatalogCounts& counts);

// The counts the bytes keep when they are for the catalog with this digest;
// nothing when they are for another catalog, or are not wholly readable as
// `kept_counts_text` writes them.
std::optional<CatalogCounts> parse_kept_counts(std::string_view bytes, std::string_view sha256);

}  // namespace qevapp
