// The station catalog: the record container on "lirra.db" with the
// publisher's "stations.sqlite" attached read-only as `catalog`, the
// catalog's summary signals, and every read of the publisher's tables.
// Main thread only. Logs under `qevapp::catalog`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/browse_route.hpp"
#include "qev_model/app_records/catalog_rows.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/live/live_query.hpp"
#include "qev_persistence/query.hpp"
#include "qev_persistence/store_config.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/trigger.hpp"

namespace qevapp {

using qev_model::Bytes;
using qev_model::CatalogFacet;
using qev_model::Station;
using qev_model::StreamVariant;
using qev_persistence::DbError;
using qev_persistence::ModelContainer;

inline constexpr std::string_view catalog_log_target = "qevapp::catalog";

// Browse and search lists show at most this many stations.
inline constexpr uint64_t station_list_limit = 300;

// The records the listener's container keeps in memory per record type
// beyond those shown: the results of a few station lists. Records past it
// that nothing reads are fetched again when a list needs them.
inline constexpr uint64_t catalog_record_cap = 512;

struct CatalogCounts {
    std::vector<CatalogFacet> countries;
    std::vector<CatalogFacet> tags;
    std::vector<CatalogFacet> languages;
    int64_t station_count = 0;
    friend bool operator==(const CatalogCounts&, const CatalogCounts&) = default;
};

// The one-word searches a catalog stores answers for: their tokens as
// `answer_key` gives them, ascending, and whether it stores each answer in
// list order (a catalog of an older writer stores only which stations answer).
struct AnsweredSearches {
    std::vector<std::string> tokens;
    bool in_list_order = false;
    friend bool operator==(const AnsweredSearches&, const AnsweredSearches&) = default;
};

// A plain record of handles: copies share the container and the signals.
struct Catalog {
    std::shared_ptr<ModelContainer> container;
    // The listener's favourites, newest first.
    std::shared_ptr<qev_persistence::LiveQuery> favorites_query;
    qev_reactive::Signal<bool> attached;
    // Fires after every successful attachment, before `attached` turns true.
    qev_reactive::Trigger changed;
    // Stations with a stream URL.
    qev_reactive::Signal<int64_t> station_count;
    // Countries with online stations, genre tags and languages, most
    // stations first.
    qev_reactive::Signal<std::vector<CatalogFacet>> countries;
    qev_reactive::Signal<std::vector<CatalogFacet>> tags;
    qev_reactive::Signal<std::vector<CatalogFacet>> languages;
    // The one-word searches the attached catalog stores answers for.
    qev_reactive::Signal<AnsweredSearches> answered_searches;

    // Opens "lirra.db" (or an in-memory database) with the listener's
    // tables; the signals are created under the current owner.
    static std::expected<Catalog, DbError> open(qev_persistence::StoreConfig config);
};

// The summary counts a publisher may store with its catalog, so that an
// attachment reads a few rows instead of counting the station table: one
// row per list entry, `list` naming the list ("stations" holds the station
// count alone, with an empty key and label; "countries", "tags" and
// "languages" their entries; "searches" the tokens with stored search
// answers, each with the number of its stations), `position` its place in
// the list from 0.
inline constexpr std::string_view stored_counts_table = "summary_counts";
inline constexpr std::string_view stored_counts_schema =
    "CREATE TABLE summary_counts (list TEXT NOT NULL, position INTEGER NOT NULL, "
    "key TEXT NOT NULL, label TEXT NOT NULL, count INTEGER NOT NULL, "
    "PRIMARY KEY (list, position)) WITHOUT ROWID";

// The search answers a publisher may store with its catalog: for a search of
// one short token that many stations match, the stations that search lists
// (its whole result, at most 300 rows), so that the search ranks those
// instead of every match. `token` is the search token with its ASCII letters
// in lower case; the list's order still comes from the search's own ranking.
inline constexpr std::string_view search_answers_table = "search_answers";
inline constexpr std::string_view search_answers_schema =
    "CREATE TABLE search_answers (token TEXT NOT NULL, station INTEGER NOT NULL, "
    "PRIMARY KEY (token, station)) WITHOUT ROWID";

// The same answers in list order, which a publisher may store beside them
// (a catalog of an older writer has the table above alone): `position` is
// the station's place in the search's list from 0, so that an answered search
// reads its rows in order, without the full-text match and its ranking.
inline constexpr std::string_view ranked_answers_table = "ranked_search_answers";
inline constexpr std::string_view ranked_answers_schema =
    "CREATE TABLE ranked_search_answers (token TEXT NOT NULL, station INTEGER NOT NULL, "
    "position INTEGER NOT NULL, PRIMARY KEY (token, station)) WITHOUT ROWID";

// Where a catalog's summary counts came from: stored with it, or counted
// from its tables (a catalog of an older writer stores none).
enum class CountsOrigin : uint8_t { Stored, Counted };

struct SummaryCounts {
    CatalogCounts counts;
    CountsOrigin origin = CountsOrigin::Stored;
};

// Attaches the catalog file read-only as `catalog` (replacing an earlier
// attachment), reads or counts its summary and publishes it; gives what it
// published, so that a caller may keep counts it had to count. When that
// fails the file stays attached but no signal changes.
std::expected<SummaryCounts, DbError> attach_catalog(const Catalog& catalog,
                                                     const std::filesystem::path& path);

// The same with `counts` read beforehand from the same file (through
// `catalog_counts` on a connection of the caller's), so that attaching does
// not count it again.
std::expected<void, DbError> attach_catalog(const Catalog& catalog,
                                            const std::filesystem::path& path,
                                            CatalogCounts counts);

// The summary counts of the attached catalog: the ones stored with it when
// it has them (a complete "stations" entry), else counted from its tables.
std::expected<CatalogCounts, DbError> catalog_counts(ModelContainer& container);
// The same through a driver on which a catalog is attached as `catalog`.
std::expected<CatalogCounts, DbError> catalog_counts(qev_persistence::StorageDriver& driver);
// The same, saying whether they were stored or counted.
std::expected<SummaryCounts, DbError> summary_counts(qev_persistence::StorageDriver& driver);

// The summary counts counted from the attached catalog's tables, stopping at
// the first failing statement. The catalog writer stores what this gives.
std::expected<CatalogCounts, DbError> count_catalog(ModelContainer& container);
std::expected<CatalogCounts, DbError> count_catalog(qev_persistence::StorageDriver& driver);

// The full-text match text of a search: every token (a run of letters,
// digits of any script and "'") as a prefix phrase, all of them restricted to
// the name and tag columns; nothing when the text has no token.
std::optional<std::string> search_match_text(std::string_view text);

// The tokens of a search text: runs of letters, digits of any script and
// "'", in order.
std::vector<std::string> search_tokens(std::string_view text);

// The station list of a Browse route or a search, at most 300 stations.
qev_persistence::Query station_query(const BrowseRoute& route);
// The same, where a search of one token that `answered` lists reads the
// stations the catalog stores as its answer: in their stored order when it
// stores them in list order, else ranking only those. The same rows in the
// same order, without ranking every match.
qev_persistence::Query station_query(const BrowseRoute& route, const AnsweredSearches& answered);

// The search-answer key of a token: its ASCII letters in lower case.
std::string answer_key(std::string_view token);

// The station with this uuid; nothing before a catalog is attached or when
// no row has it.
std::optional<Station> find_station(const Catalog& catalog, std::span<const uint8_t> uuid);

// The station with this catalog row id; nothing before a catalog is attached
// or when no row has it. Tracks the attachment, not the record.
std::optional<Station> station_with_key(const Catalog& catalog, int64_t key);

// A station's stream variants in the publisher's order.
std::expected<std::vector<StreamVariant>, DbError> station_streams(ModelContainer& container,
                                                                   std::span<const uint8_t> uuid);

// A page reads at most this many of a station's catalog tags.
inline constexpr uint64_t station_tag_limit = 50;

// A station's first `station_tag_limit` tag slugs in ascending order.
std::expected<std::vector<std::string>, DbError> station_tags(ModelContainer& container,
                                                              std::span<const uint8_t> uuid);
// How many catalog tags the station has, those past the limit included.
std::expected<uint64_t, DbError> station_tag_count(ModelContainer& container,
                                                   std::span<const uint8_t> uuid);

// The tag slugs of several stations by catalog row id, each station's first
// `station_tag_limit` in ascending order; a station without tags has no
// entry. Fails on the first failing statement.
std::expected<std::unordered_map<int64_t, std::vector<std::string>>, DbError> station_tags_by_rowid(
    ModelContainer& container, std::span<const int64_t> rowids);

// The uuids of list rows, in the order of `rowids`; rowids without a row
// (or in a chunk whose read failed) are left out.
std::vector<Bytes> station_uuids_by_rowid(const Catalog& catalog, std::span<const int64_t> rowids);

// The flag of a two-letter country code (trimmed, either case), else "".
std::string country_flag(std::string_view code);
// The two regional-indicator symbols of two capital letters.
std::string flag_emoji(char first, char second);

// Lower-case hex, in the 8-4-4-4-12 form when the bytes are 16.
std::string uuid_text(std::span<const uint8_t> bytes);

}  // namespace qevapp
