// Writes a station catalog as a publisher serves it: "stations.sqlite" in
// the publisher's schema (stations, tags, languages, their link tables,
// stream variants and a contentless full-text index over name, tags and
// country, with prefix indexes for short searches), the summary counts and
// the answers of short searches many stations match, and "manifest.json"
// naming it with its size and SHA-256. The
// stations come from a seeded generator (the same seed and size give the
// same database) or from a JSON station list.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev_model/app_records/catalog_rows.hpp"
#include "qev_model/value.hpp"

namespace qevapp::catalog_writer {

// One station with the catalog's own column names.
struct CatalogStation {
    qev_model::Bytes uuid;  // 16 bytes
    std::string name;
    std::string url;
    std::string url_resolved;
    std::string homepage;
    std::string favicon;
    std::string country;
    std::string countrycode;
    std::string state;
    std::string languagecodes;  // comma-separated language codes
    int64_t votes = 0;
    std::string codec;
    int64_t bitrate = 0;
    bool hls = false;
    int64_t lastcheckok = 1;
    int64_t clickcount = 0;
    std::optional<double> curation;  // NULL when absent
    std::string r_nature;
    std::vector<std::string> tags;  // tag slugs
    std::vector<qev_model::StreamVariant> streams;
    friend bool operator==(const CatalogStation&, const CatalogStation&) = default;
};

inline constexpr uint64_t default_seed = 20240611;

// `count` stations with realistic names, countries, languages, genres,
// codecs, bitrates and stream variants, fully determined by `seed`.
std::vector<CatalogStation> generate_stations(size_t count, uint64_t seed = default_seed);

// A JSON array of station objects. Keys are the catalog's column names
// ("uuid" as 32 hex digits, dashes allowed; "hls" and "lastcheckok" as
// booleans or 0/1), plus "tags" (an array of slugs or comma-separated text)
// and "streams" (an array of objects with url, url_resolved, codec, bitrate,
// hls and label). Only "name" and "url" are required, and neither may be
// empty; every URL (url, url_resolved, homepage, favicon and the streams')
// is absolute http or https where it is given. A missing uuid is derived
// from the url and name. Unknown keys are ignored. The first fault fails the
// whole list, named by the station's position (from 0) and the reason.
std::expected<std::vector<CatalogStation>, std::string> parse_station_list(std::string_view json);

// Whether the summary counts and search answers go into the catalog; an
// older writer's catalogs have neither, and are counted where they are used.
enum class Summary : uint8_t { Stored, Omitted };

struct WriteOptions {
    // The manifest's "generated_at"; empty: the current UTC time.
    std::string generated_at;
    // A search of one short token that more stations match than this gets a
    // stored answer; below it, ranking every match is cheap.
    int64_t answered_matches = 1000;
    Summary summary = Summary::Stored;
};

// Writes `dir`/"stations.sqlite" (replacing an earlier one only once the
// new one is complete) and `dir`/"manifest.json".
std::expected<void, std::string> write_catalog(const std::filesystem::path& dir,
                                               std::span<const CatalogStation> stations,
                                               const WriteOptions& options = {});

// The lower-case hex SHA-256 of a file's bytes.
std::expected<std::string, std::string> file_sha256(const std::filesystem::path& file);

}  // namespace qevapp::catalog_writer
