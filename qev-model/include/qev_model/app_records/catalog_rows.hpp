// Row readers of the application's queries on the attached station catalog.
// They read through the borrowing value checks and never fail: a text column
// of another kind reads as "", an integer column as 0, and texts are read
// within the catalog's bounds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qev_model/app_records/records.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_model/value.hpp"

namespace qev_model {

struct CatalogFacet {
    std::string key;
    std::string label;
    int64_t count = 0;
    friend bool operator==(const CatalogFacet&, const CatalogFacet&) = default;
};

struct StreamVariant {
    std::string url;
    std::string url_resolved;
    std::string codec;  // upper case
    int64_t bitrate = 0;
    bool hls = false;
    std::string label;
    friend bool operator==(const StreamVariant&, const StreamVariant&) = default;
};

namespace catalog_sql {
inline constexpr std::string_view STATION_COUNT =
    "SELECT COUNT(*) FROM catalog.stations WHERE url IS NOT NULL AND url <> ''";
inline constexpr std::string_view COUNTRY_FACETS =
    "SELECT countrycode, MIN(country), COUNT(*) AS n FROM catalog.stations WHERE countrycode "
    "<> '' AND lastcheckok = 1 GROUP BY countrycode ORDER BY n DESC";
inline constexpr std::string_view TAG_FACETS =
    "SELECT t.slug, COUNT(*) AS n FROM catalog.tags t JOIN catalog.station_tags st ON "
    "st.tag_id = t.id GROUP BY t.id ORDER BY n DESC";
inline constexpr std::string_view LANGUAGE_FACETS =
    "SELECT l.slug, COUNT(*) AS n FROM catalog.languages l JOIN catalog.station_languages sl "
    "ON sl.language_id = l.id GROUP BY l.id ORDER BY n DESC";
inline constexpr std::string_view STATION_TAGS =
    "SELECT t.slug FROM catalog.station_tags st JOIN catalog.tags t ON t.id = st.tag_id WHERE "
    "st.station_uuid = ? ORDER BY t.slug";
inline constexpr std::string_view STATION_STREAMS =
    "SELECT url, url_resolved, codec, bitrate, hls, label FROM catalog.station_streams WHERE "
    "station_uuid = ? ORDER BY sort_order";
// "SELECT rowid, uuid FROM catalog.stations WHERE rowid IN (?,?,…)", one
// placeholder per rowid, joined by ",".
std::string station_uuids_by_rowid(size_t rowid_count);
// "SELECT s.rowid, t.slug FROM catalog.stations s JOIN … WHERE s.rowid IN
// (?,?,…) ORDER BY s.rowid, t.slug": the tag slugs of several stations.
std::string station_tags_by_rowid(size_t rowid_count);
}  // namespace catalog_sql

// Upper case by the full Unicode mapping (locale independent).
std::string to_upper_text(std::string_view text);

namespace catalog_rows {

// The text column within `bound` (names and labels are bounded as the
// station record's are).
template <RowLike R>
std::string text_at(const R& row, size_t i, TextBound bound = catalog_text_bound) {
    Value v = binding::row_value(row, i);
    auto t = v.expect_text();
    return t ? bounded_text(std::string(*t), bound) : std::string();
}

template <RowLike R>
int64_t integer_at(const R& row, size_t i) {
    Value v = binding::row_value(row, i);
    auto n = v.expect_integer();
    return n ? *n : 0;
}

template <RowLike R>
int64_t station_count(const R& row) {
    return integer_at(row, 0);
}

template <RowLike R>
CatalogFacet country_facet(const R& row) {
    return CatalogFacet{text_at(row, 0), text_at(row, 1), integer_at(row, 2)};
}

// Tags and languages: the slug is both key and label.
template <RowLike R>
CatalogFacet slug_facet(const R& row) {
    std::string slug = text_at(row, 0);
    return CatalogFacet{slug, slug, integer_at(row, 1)};
}

template <RowLike R>
std::string tag_slug(const R& row) {
    return text_at(row, 0);
}

template <RowLike R>
StreamVariant stream_variant(const R& row) {
    return StreamVariant{text_at(row, 0, catalog_url_bound),
                         text_at(row, 1, catalog_url_bound),
                         to_upper_text(text_at(row, 2)),
                         integer_at(row, 3),
                         integer_at(row, 4) != 0,
                         text_at(row, 5)};
}

// Adds rowid → uuid bytes; a row whose uuid is not a Blob is skipped, a later
// row with the same rowid replaces the earlier one.
template <RowLike R>
void add_rowid_uuid(const R& row, std::unordered_map<int64_t, Bytes>& map) {
    Value uuid = binding::row_value(row, 1);
    auto bytes = uuid.expect_blob();
    if (!bytes) return;
    map.insert_or_assign(integer_at(row, 0), Bytes(bytes->begin(), bytes->end()));
}

// The uuids of the requested rowids in request order, leaving out rowids
// without an entry.
std::vector<Bytes> uuids_in_request_order(std::span<const int64_t> requested,
                                          const std::unordered_map<int64_t, Bytes>& map);

}  // namespace catalog_rows

}  // namespace qev_model
