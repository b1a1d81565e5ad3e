// The application's five record types and their bindings: the listener's own
// records (notes, recents, taggings, favorites of "lirra.db") and the
// read-only catalog station (catalog.stations), with the ids the listener's
// records are created under.
//
// This folder (app_records/) is the application's, not the store's: its
// record types, their tables and columns, and the SQL of its catalog queries
// (catalog_rows.hpp). The generic store (record_store.hpp) knows none of
// them; the table and column names are those of the stored files and never
// change.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qev/hash.hpp"
#include "qev_model/record_binding.hpp"

namespace qev_model {

struct Note {
    uint64_t id = 0;
    Bytes station;  // the station's uuid as the catalog stores it
    std::string text;
    friend bool operator==(const Note&, const Note&) = default;
};

struct Recent {
    uint64_t id = 0;
    Bytes station;
    int64_t played = 0;  // seconds since the Unix epoch
    friend bool operator==(const Recent&, const Recent&) = default;
};

struct Tagging {
    uint64_t id = 0;
    Bytes station;
    std::string tag;
    friend bool operator==(const Tagging&, const Tagging&) = default;
};

struct Favorite {
    uint64_t id = 0;
    Bytes station;
    int64_t added = 0;  // seconds since the Unix epoch
    friend bool operator==(const Favorite&, const Favorite&) = default;
};

// Bounds on the texts of the station catalog, far above any real value, so
// that no layout, query or file grows with a hostile catalog: names, labels
// and codes are cut at a character boundary; URLs beyond theirs read as
// empty, since a cut one would lead elsewhere.
inline constexpr TextBound catalog_text_bound{1024, Overlong::cut};
inline constexpr TextBound catalog_url_bound{8192, Overlong::empty};

struct Station {
    uint64_t id = 0;  // the catalog row's rowid
    Bytes uuid;
    std::string name;
    std::string url;
    std::string url_resolved;
    std::string homepage;
    std::string favicon;
    std::string country;
    std::string countrycode;
    std::string state;
    std::string languagecodes;
    int64_t votes = 0;
    std::string codec;
    int64_t bitrate = 0;
    bool hls = false;
    bool online = false;  // lastcheckok
    int64_t clickcount = 0;
    double curation = 0;
    std::string nature;  // r_nature
    friend bool operator==(const Station&, const Station&) = default;
};

// The id of a station's note, recent and favourite: 64-bit FNV-1a of the
// uuid bytes, masked below 2^63 (so one of each per station).
constexpr uint64_t station_record_id(std::span<const uint8_t> uuid) noexcept {
    uint64_t h = qev::fnv1a64_offset;
    for (uint8_t b : uuid) {
        h ^= b;
        h *= qev::fnv1a64_prime;
    }
    return h & KEY_INDEX_MASK;
}

// The id of one tagging: the uuid's FNV-1a, XOR 0x9e3779b9, continued over
// the tag's bytes, masked below 2^63 (one record per station and tag).
constexpr uint64_t tagging_record_id(std::span<const uint8_t> uuid, std::string_view tag) noexcept {
    uint64_t h = qev::fnv1a64_offset;
    for (uint8_t b : uuid) {
        h ^= b;
        h *= qev::fnv1a64_prime;
    }
    h ^= 0x9e3779b9ULL;
    return qev::fnv1a64(tag, h) & KEY_INDEX_MASK;
}

template <>
struct RecordTraits<Note> {
    static constexpr std::string_view table = "notes";
    static constexpr std::string_view key_column = "id";
    static constexpr bool has_default_row = true;
    static constexpr auto fields =
        std::tuple{field("id", "id", &Note::id), field("station", "station", &Note::station),
                   field("text", "text", &Note::text)};
    static uint64_t key_id(const Note& r) { return id_key(r.id); }
    static std::vector<Value> to_values(const Note& r) { return record_to_values(r); }
};

template <>
struct RecordTraits<Recent> {
    static constexpr std::string_view table = "recents";
    static constexpr std::string_view key_column = "id";
    static constexpr bool has_default_row = true;
    static constexpr auto fields =
        std::tuple{field("id", "id", &Recent::id), field("station", "station", &Recent::station),
                   field("played", "played", &Recent::played)};
    static uint64_t key_id(const Recent& r) { return id_key(r.id); }
    static std::vector<Value> to_values(const Recent& r) { return record_to_values(r); }
};

template <>
struct RecordTraits<Tagging> {
    static constexpr std::string_view table = "taggings";
    static constexpr std::string_view key_column = "id";
    static constexpr bool has_default_row = true;
    static constexpr auto fields =
        std::tuple{field("id", "id", &Tagging::id), field("station", "station", &Tagging::station),
                   field("tag", "tag", &Tagging::tag)};
    static uint64_t key_id(const Tagging& r) { return id_key(r.id); }
    static std::vector<Value> to_values(const Tagging& r) { return record_to_values(r); }
};

template <>
struct RecordTraits<Favorite> {
    static constexpr std::string_view table = "favorites";
    static constexpr std::string_view key_column = "id";
    static constexpr bool has_default_row = true;
    static constexpr auto fields = std::tuple{field("id", "id", &Favorite::id),
                                              field("station", "station", &Favorite::station),
                                              field("added", "added", &Favorite::added)};
    static uint64_t key_id(const Favorite& r) { return id_key(r.id); }
    static std::vector<Value> to_values(const Favorite& r) { return record_to_values(r); }
};

template <>
struct RecordTraits<Station> {
    static constexpr std::string_view table = "catalog.stations";
    static constexpr std::string_view key_column = "rowid";
    static constexpr std::string_view fts_table = "catalog.stations_fts";
    static constexpr bool has_default_row = false;  // read-only: never created or filled
    static constexpr auto fields = std::tuple{
        field("rowid", "id", &Station::id),
        field("uuid", "uuid", &Station::uuid),
        field("name", "name", &Station::name, catalog_text_bound),
        field("url", "url", &Station::url, catalog_url_bound),
        field("url_resolved", "url_resolved", &Station::url_resolved, catalog_url_bound),
        field("homepage", "homepage", &Station::homepage, catalog_url_bound),
        field("favicon", "favicon", &Station::favicon, catalog_url_bound),
        field("country", "country", &Station::country, catalog_text_bound),
        field("countrycode", "countrycode", &Station::countrycode, catalog_text_bound),
        field("state", "state", &Station::state, catalog_text_bound),
        field("languagecodes", "languagecodes", &Station::languagecodes, catalog_text_bound),
        field("votes", "votes", &Station::votes),
        field("codec", "codec", &Station::codec, catalog_text_bound),
        field("bitrate", "bitrate", &Station::bitrate),
        field("hls", "hls", &Station::hls),
        field("lastcheckok", "online", &Station::online),
        field("clickcount", "clickcount", &Station::clickcount),
        field("curation", "curation", &Station::curation),
        field("r_nature", "nature", &Station::nature, catalog_text_bound)};
    static uint64_t key_id(const Station& r) { return id_key(r.id); }
    static std::vector<Value> to_values(const Station& r) { return record_to_values(r); }
};

}  // namespace qev_model
