/*
 * Opens the station container, attaches a catalog database beside it, and turns browse routes into
 * station queries. Attaching reads the stored summary, or counts the tables when there is none,
 * and then publishes the result through the signals that Catalog::open created. Those signals link
 * the two halves: lookups give nothing until `attached` is true, and the answered searches decide
 * which query a one-word search gets. The container overloads of the counting and reading
 * functions mostly flush and take a driver, then leave the work to a driver overload or a row
 * reader. Query failures come back as DbError, except in optional reads, which fall back to an
 * empty or slower answer.
 */
#include "catalog/catalog.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_persistence/container/listener_tables.hpp"

namespace qevapp {

namespace P = qev_persistence;
using qev_model::catalog_rows::country_facet;
using qev_model::catalog_rows::slug_facet;
namespace sql = qev_model::catalog_sql;

namespace {

// The full-text columns a search reads.
constexpr std::array<std::string_view, 2> search_columns{"name", "tags_text"};

// Collects what `read` makes of each row, in the order the statement returns them. A statement
// that fails partway gives only the error, and the rows gathered so far are dropped.
template <class T, class Read>
std::expected<std::vector<T>, DbError> read_list(P::StorageDriver& driver, std::string_view text,
                                                 const P::Params& params, Read read) {
    std::vector<T> out;
    auto r = driver.query(text, params, [&](const P::Row& row) { out.push_back(read(row)); });
    if (!r) return std::unexpected(std::move(r.error()));
    return out;
}

// Runs one statement on the container's driver, handing each row to `on_row`.
std::expected<void, DbError> read_rows(ModelContainer& container, std::string_view text,
                                       const P::Params& params, const P::RowCallback& on_row) {
    // The handle is kept in a local so that it outlives the query that runs through it.
    auto driver = container.driver();
    return driver->query(text, params, on_row);
}

// Takes the driver for the length of one read. It does not flush, so callers that need the
// listener's pending writes call flush_quietly first.
template <class T, class Read>
std::expected<std::vector<T>, DbError> read_list(ModelContainer& container, std::string_view text,
                                                 const P::Params& params, Read read) {
    auto driver = container.driver();
    return read_list<T>(*driver, text, params, std::move(read));
}

// Publishes what an attachment gives, in the order readers rely on.
void publish_counts(const Catalog& catalog, CatalogCounts counts, AnsweredSearches answered) {
    // The answered searches go out before the counts and the trigger, so a reader woken by those
    // already builds its search queries from the new catalog's tokens.
    catalog.answered_searches.set(std::move(answered));
    // A negative count is published as 0.
    const int64_t stations = std::max<int64_t>(counts.station_count, 0);
    catalog.station_count.set(stations);
    catalog.countries.set(std::move(counts.countries));
    catalog.tags.set(std::move(counts.tags));
    catalog.languages.set(std::move(counts.languages));
    // Fires on each attachment, so readers also learn of a catalog that replaces another while
    // `attached` is already true.
    catalog.changed.notify();
    // Comes last because lookups such as station_with_key test this flag: whoever sees it turn
    // true finds the counts and lists already in place.
    catalog.attached.set(true);
    QEV_INFO(catalog_log_target, "catalog attached: {} stations", stations);
}

// Raw reads see the listener's latest writes; a failed flush stays the
// container's to report.
void flush_quietly(ModelContainer& container) {
    (void)container.flush();
}

// Kept apart from the online condition because searches use it alone: a search also lists stations
// whose last check failed, while the top, country, tag and language lists leave them out.
P::Predicate with_url() {
    return P::Predicate::Ne{P::Value::text(""), "url"};
}

P::Predicate online_with_url() {
    return P::Predicate::and_(P::Predicate::Eq{P::Value::integer(1), "lastcheckok"}, with_url());
}

// The shared shape of the country, tag and language lists: online stations that meet one more
// condition, highest votes first, cut at station_list_limit.
P::Query by_votes(P::Predicate condition) {
    P::Query query;
    query.limit = station_list_limit;
    return std::move(query)
        .filter(online_with_url())
        .filter(std::move(condition))
        .order_by(P::OrderTerm::desc("votes"));
}

// Votes only order stations of equal curation: one with curation 2 and 10 votes comes before one
// with curation 1 and 900 votes.
P::Query top_query() {
    P::Query query;
    query.limit = station_list_limit;
    return std::move(query)
        .filter(online_with_url())
        .order_by(P::OrderTerm::desc("curation"))
        .order_by(P::OrderTerm::desc("votes"));
}

// Looks in the attached database's own schema table, so a listener table of the same name does not
// count, nor does a view. A failing query reads as an absent table, which sends callers to their
// fallback.
bool has_catalog_table(P::StorageDriver& driver, std::string_view name) {
    bool present = false;
    auto listed =
        driver.query("SELECT 1 FROM catalog.sqlite_master WHERE type = 'table' AND name = ?",
                     {P::Value::text(std::string(name))}, [&](const P::Row&) { present = true; });
    return listed && present;
}

// A catalog's list of answered tokens is read up to this many: far more than
// the short tokens of any real catalog.
constexpr int64_t answered_token_limit = 100'000;

// Whether the attached catalog has the table and a search can read the
// columns `probe` selects from it.
bool has_readable_table(P::StorageDriver& driver, std::string_view table, std::string_view probe) {
    return has_catalog_table(driver, table) &&
           driver.query(probe, {}, [](const P::Row&) {}).has_value();
}

// The searches the attached catalog answers (its summary's "searches"
// list); none when it stores no answers or they cannot be read. A table
// without the columns the search reads answers nothing: the search takes the
// other table, or ranks all its matches.
AnsweredSearches answered_tokens(P::StorageDriver& driver) {
    // The token list lives in the summary table, so without that table the answer tables are of no
    // use and are not probed.
    if (!has_catalog_table(driver, stored_counts_table)) return {};
    const bool ranked = has_readable_table(
        driver, ranked_answers_table,
        "SELECT token, station, position FROM catalog.ranked_search_answers LIMIT 1");
    // The ranked table is preferred, and the plain one is probed only when the ranked one cannot
    // be read. The choice travels with the tokens as `in_list_order`, which station_query uses to
    // pick the table it reads.
    if (!ranked &&
        !has_readable_table(driver, search_answers_table,
                            "SELECT token, station FROM catalog.search_answers LIMIT 1")) {
        return {};
    }
    // The ascending order is required: station_query finds a token by binary search.
    auto tokens = read_list<std::string>(
        driver,
        "SELECT key FROM catalog.summary_counts WHERE list = 'searches' ORDER BY "
        "key LIMIT ?",
        {P::Value::integer(answered_token_limit)},
        [](const P::Row& row) { return qev_model::catalog_rows::text_at(row, 0); });
    if (!tokens) return {};
    return AnsweredSearches{std::move(*tokens), ranked};
}

AnsweredSearches answered_tokens(ModelContainer& container) {
    auto driver = container.driver();
    return answered_tokens(*driver);
}

// The counts stored with the attached catalog; nothing when it has none, or
// when they cannot be read or lack the station count, so that the caller
// counts instead.
std::optional<CatalogCounts> stored_counts(P::StorageDriver& driver) {
    // An absent summary table is an ordinary case, not an error: summary_counts then counts the
    // catalog's tables itself.
    if (!has_catalog_table(driver, stored_counts_table)) return std::nullopt;
    using qev_model::catalog_rows::integer_at;
    using qev_model::catalog_rows::text_at;
    CatalogCounts counts;
    // A separate flag is needed because 0 is a valid stored total: an empty catalog with a
    // "stations" row of 0 is accepted, while a summary without that row is rejected.
    bool has_total = false;
    auto read = driver.query(
        "SELECT list, key, label, count FROM catalog.summary_counts ORDER BY list, position", {},
        [&](const P::Row& row) {
            // Rows of one list arrive sorted by position, so appending keeps the stored facet
            // order. Lists with other names, such as "searches", are passed over.
            const std::string list = text_at(row, 0);
            CatalogFacet facet{text_at(row, 1), text_at(row, 2), integer_at(row, 3)};
            if (list == "stations") {
                counts.station_count = facet.count;
                has_total = true;
            } else if (list == "countries") {
                counts.countries.push_back(std::move(facet));
            } else if (list == "tags") {
                counts.tags.push_back(std::move(facet));
            } else if (list == "languages") {
                counts.languages.push_back(std::move(facet));
            }
        });
    if (!read || !has_total) return std::nullopt;
    return counts;
}

// Letters and digits of any script count, so "é" stays within a word, and the apostrophe keeps
// "rock'n" whole. The double quote must stay excluded, because search_match_text puts tokens
// between quotes without escaping them.
bool is_token_char(char32_t c) {
    return c == U'\'' || u_isalnum(static_cast<UChar32>(c));
}

}  // namespace

// Creates the container and the signals in their unattached state: `attached` false, zero stations
// and empty lists. The favorites query needs only the container, so it exists before any catalog
// is attached.
std::expected<Catalog, DbError> Catalog::open(qev_persistence::StoreConfig config) {
    auto container = ModelContainer::open(std::move(config), P::listener_schema(), {});
    if (!container) return std::unexpected(std::move(container.error()));
    Catalog catalog;
    // Must precede the favorites query, which is built over this container.
    catalog.container = std::move(*container);
    catalog.container->set_record_cap(catalog_record_cap);
    catalog.favorites_query = P::live_query<qev_model::Favorite>(
        catalog.container, P::Query{}.order_by(P::OrderTerm::desc("added")));
    catalog.attached = qev_reactive::Signal<bool>::create(false);
    catalog.changed = qev_reactive::Trigger::create();
    catalog.station_count = qev_reactive::Signal<int64_t>::create(0);
    catalog.countries = qev_reactive::Signal<std::vector<CatalogFacet>>::create({});
    catalog.tags = qev_reactive::Signal<std::vector<CatalogFacet>>::create({});
    catalog.languages = qev_reactive::Signal<std::vector<CatalogFacet>>::create({});
    catalog.answered_searches = qev_reactive::Signal<AnsweredSearches>::create({});
    return catalog;
}

// Attaches the file and works out its counts itself. If either step fails, nothing is published
// and the signals keep their earlier values.
std::expected<SummaryCounts, DbError> attach_catalog(const Catalog& catalog,
                                                     const std::filesystem::path& path) {
    const std::string text = qev::utf8::decode_lossy(path.native());
    ModelContainer& container = *catalog.container;
    if (auto r = container.attach_database("catalog", text, P::catalog_schema()); !r) {
        return std::unexpected(std::move(r.error()));
    }
    flush_quietly(container);
    // The lambda ends the driver handle's life before answered_tokens asks the container for one
    // of its own and before the signals wake any readers.
    auto summary = [&] {
        auto driver = container.driver();
        return summary_counts(*driver);
    }();
    if (!summary) return std::unexpected(std::move(summary.error()));
    publish_counts(catalog, summary->counts, answered_tokens(container));
    return summary;
}

// For a caller that already has the counts: only the answered tokens are read from the attached
// file, and neither the stored summary nor a count is consulted.
std::expected<void, DbError> attach_catalog(const Catalog& catalog,
                                            const std::filesystem::path& path,
                                            CatalogCounts counts) {
    const std::string text = qev::utf8::decode_lossy(path.native());
    if (auto r = catalog.container->attach_database("catalog", text, P::catalog_schema()); !r) {
        return r;
    }
    publish_counts(catalog, std::move(counts), answered_tokens(*catalog.container));
    return {};
}

// Flushes before taking the driver. The driver overload cannot flush, so its callers see only what
// has already been written.
std::expected<CatalogCounts, DbError> catalog_counts(ModelContainer& container) {
    flush_quietly(container);
    auto driver = container.driver();
    return catalog_counts(*driver);
}

std::expected<CatalogCounts, DbError> catalog_counts(P::StorageDriver& driver) {
    auto summary = summary_counts(driver);
    if (!summary) return std::unexpected(std::move(summary.error()));
    return std::move(summary->counts);
}

// Stored counts win whenever they are usable, and the full count runs only in their absence. The
// origin tells the caller which of the two it got.
std::expected<SummaryCounts, DbError> summary_counts(P::StorageDriver& driver) {
    if (auto stored = stored_counts(driver)) {
        return SummaryCounts{std::move(*stored), CountsOrigin::Stored};
    }
    auto counted = count_catalog(driver);
    if (!counted) return std::unexpected(std::move(counted.error()));
    return SummaryCounts{std::move(*counted), CountsOrigin::Counted};
}

std::expected<CatalogCounts, DbError> count_catalog(ModelContainer& container) {
    flush_quietly(container);
    auto driver = container.driver();
    return count_catalog(*driver);
}

// Runs four statements and gives up at the first failure, so a caller never receives a total with
// some of its facet lists missing.
std::expected<CatalogCounts, DbError> count_catalog(P::StorageDriver& driver) {
    CatalogCounts counts;
    auto total = driver.query(sql::STATION_COUNT, {}, [&](const P::Row& row) {
        counts.station_count = qev_model::catalog_rows::station_count(row);
    });
    if (!total) return std::unexpected(std::move(total.error()));
    auto countries = read_list<CatalogFacet>(driver, sql::COUNTRY_FACETS, {},
                                             [](const P::Row& row) { return country_facet(row); });
    if (!countries) return std::unexpected(std::move(countries.error()));
    auto tags = read_list<CatalogFacet>(driver, sql::TAG_FACETS, {},
                                        [](const P::Row& row) { return slug_facet(row); });
    if (!tags) return std::unexpected(std::move(tags.error()));
    auto languages = read_list<CatalogFacet>(driver, sql::LANGUAGE_FACETS, {},
                                             [](const P::Row& row) { return slug_facet(row); });
    if (!languages) return std::unexpected(std::move(languages.error()));
    counts.countries = std::move(*countries);
    counts.tags = std::move(*tags);
    counts.languages = std::move(*languages);
    return counts;
}

// Splits text into runs of token characters, keeping their case: "Rock'n roll, 90s" gives
// "Rock'n", "roll" and "90s". Invalid bytes are replaced first, and the replacement character is
// no letter or digit, so it separates words. Text without token characters gives an empty list.
std::vector<std::string> search_tokens(std::string_view text) {
    const std::string valid = qev::utf8::decode_lossy(text);
    std::vector<std::string> tokens;
    std::string token;
    for (size_t pos = 0; pos < valid.size();) {
        size_t len = 1;
        const std::optional<char32_t> c = qev::utf8::decode_at(valid, pos, &len);
        if (c && is_token_char(*c)) {
            token.append(valid, pos, len);
        } else if (!token.empty()) {
            tokens.push_back(std::move(token));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // starts.
            token.clear();
        }
        // Steps at least one byte, so the loop ends even if decoding reports a length of 0.
        pos += len == 0 ? 1 : len;
    }
    // Text that ends inside a word has no separator after it to store the last token.
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

// Folds ASCII letters only: "JAZZ" becomes "jazz", while the bytes of "É" stay as they are. A
// search therefore matches a stored token only in exactly this form.
std::string answer_key(std::string_view token) {
    std::string key(token);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Builds a full-text expression in which each word is a quoted prefix and all words must match:
// "jazz fm" becomes {name tags_text} : ("jazz"* "fm"*). Without any token there is nothing to
// match, and the caller has to choose another query.
std::optional<std::string> search_match_text(std::string_view text) {
    const std::vector<std::string> tokens = search_tokens(text);
    if (tokens.empty()) return std::nullopt;
    // The parentheses keep every phrase inside the column filter: without
    // them the filter applies to the first phrase only.
    std::string out = "{name tags_text} : (";
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out += ' ';
        out += '"';
        out += tokens[i];
        out += "\"*";
    }
    out += ')';
    return out;
}

// Narrows a search to the catalog's stored answers where it can. Only a search of exactly one
// token that is in the answered list qualifies: "Jazz" is looked up as "jazz", while "jazz fm"
// keeps the general query, as do the other routes.
P::Query station_query(const BrowseRoute& route, const AnsweredSearches& answered) {
    P::Query query = station_query(route);
    if (route.kind != BrowseRoute::Kind::Search || answered.tokens.empty()) return query;
    const std::vector<std::string> tokens = search_tokens(route.payload);
    if (tokens.size() != 1) return query;
    std::string key = answer_key(tokens.front());
    // Relies on the tokens being in ascending order, as answered_tokens reads them.
    if (!std::ranges::binary_search(answered.tokens, key)) return query;
    P::Value bound = P::Value::text(std::move(key));
    if (answered.in_list_order) {
        // The stored list, in its stored order: the token's answers joined
        // to their stations (a few hundred lookups by rowid), without the
        // full-text index. A token lists a station at most once.
        P::Query ranked;
        // A fresh query does not carry over the general query's full-text match and rank order, so
        // the list limit has to be copied by hand.
        ranked.limit = query.limit;
        return std::move(ranked)
            .join({"catalog.ranked_search_answers", "station"})
            .filter(P::Predicate::Sql{"qev_join.token = ?", {bound}})
            .filter(with_url())
            .order_by(P::OrderTerm::by_sql("qev_join.position", {}));
    }
    // The answer is tested on the rank join's rows, before each station row
    // is read; the unary plus keeps it from driving the full-text lookup,
    // which would then run the whole match once per listed station. A token
    // the attached copy does not answer (a set from an earlier copy, until it
    // is read again) ranks every match.
    return std::move(query).filter(P::Predicate::Sql{
        "+qev_rank.rowid IN (SELECT station FROM catalog.search_answers WHERE token = ?) OR NOT "
        "EXISTS (SELECT 1 FROM catalog.search_answers WHERE token = ?)",
        {bound, bound}});
}

// Gives the general query of a route, without stored answers. Route payloads are bound as values
// and never spliced into the SQL, and a search's match text is passed to its predicate whole.
P::Query station_query(const BrowseRoute& route) {
    using Kind = BrowseRoute::Kind;
    switch (route.kind) {
        case Kind::Top:
            return top_query();
        case Kind::Country:
            return by_votes(P::Predicate::Eq{P::Value::text(route.payload), "countrycode"});
        case Kind::Tag:
            // Membership through IN keeps a station to one row, where a join would repeat it for
            // each matching link row.
            return by_votes(P::Predicate::Sql{
                "catalog.stations.uuid IN (SELECT st.station_uuid FROM catalog.station_tags st "
                "JOIN catalog.tags t ON t.id = st.tag_id WHERE t.slug = ?)",
                {P::Value::text(route.payload)}});
        case Kind::Language:
            return by_votes(P::Predicate::Sql{
                "catalog.stations.uuid IN (SELECT sl.station_uuid FROM catalog.station_languages "
                "sl JOIN catalog.languages l ON l.id = sl.language_id WHERE l.slug = ?)",
                {P::Value::text(route.payload)}});
        case Kind::Search: {
            auto match = search_match_text(route.payload);
            // A search for blanks or punctuation alone, such as "!!", shows the top list instead
            // of an empty page.
            if (!match) return top_query();
            P::Query query;
            query.limit = station_list_limit;
            // Rank decides first, and votes only separate equally ranked stations.
            return std::move(query)
                .filter(P::Predicate::Match{std::move(*match), search_columns})
                .filter(with_url())
                .order_by(P::OrderTerm::by_rank())
                .order_by(P::OrderTerm::desc("votes"));
        }
    }
    // Reached only for a kind outside the enumerators, where running off the end of the function
    // would be undefined behavior.
    return top_query();
}

// Looks a station up by uuid once, with untracked reads, so a reactive caller is not rerun when
// the catalog or the station changes. An empty uuid, an unattached catalog and an unknown station
// all give nothing.
std::optional<Station> find_station(const Catalog& catalog, std::span<const uint8_t> uuid) {
    if (uuid.empty() || !catalog.attached.get_untracked()) return std::nullopt;
    P::Query query;
    query.limit = 1;
    query = std::move(query).filter(P::Predicate::Eq{P::Value::blob(uuid), "uuid"});
    auto live = P::live_query<Station>(catalog.container, std::move(query));
    // The query yields record ids; the station itself is then fetched from the container by that
    // id.
    const std::vector<uint64_t> ids = live->ids_untracked();
    if (ids.empty()) return std::nullopt;
    auto record = catalog.container->get<Station>(ids.front());
    if (!record) return std::nullopt;
    return record->get_untracked();
}

// Reads `attached` tracked, unlike find_station, so a reactive caller that asks too early runs
// again once the catalog is there. The station's own value is read untracked.
std::optional<Station> station_with_key(const Catalog& catalog, int64_t key) {
    // A negative key has to be refused before the unsigned cast, which would turn -1 into
    // 18446744073709551615.
    if (key < 0 || !catalog.attached.get()) return std::nullopt;
    auto record = catalog.container->get<Station>(static_cast<uint64_t>(key));
    if (!record) return std::nullopt;
    return record->get_untracked();
}

std::expected<std::vector<StreamVariant>, DbError> station_streams(ModelContainer& container,
                                                                   std::span<const uint8_t> uuid) {
    flush_quietly(container);
    return read_list<StreamVariant>(
        container, sql::STATION_STREAMS, {P::Value::blob(uuid)},
        [](const P::Row& row) { return qev_model::catalog_rows::stream_variant(row); });
}

std::expected<std::vector<std::string>, DbError> station_tags(ModelContainer& container,
                                                              std::span<const uint8_t> uuid) {
    // The limit is appended to the shared statement once, on the first call, and its value is
    // bound as the second parameter after the uuid.
    static const std::string bounded = std::string(sql::STATION_TAGS) + " LIMIT ?";
    flush_quietly(container);
    return read_list<std::string>(
        container, bounded,
        {P::Value::blob(uuid), P::Value::integer(static_cast<int64_t>(station_tag_limit))},
        [](const P::Row& row) { return qev_model::catalog_rows::tag_slug(row); });
}

// Ignores station_tag_limit, so the answer can exceed the number of tags station_tags returns,
// which lets a caller tell that the list was cut.
std::expected<uint64_t, DbError> station_tag_count(ModelContainer& container,
                                                   std::span<const uint8_t> uuid) {
    // The same rows as the tags' own query, counted.
    constexpr std::string_view count =
        "SELECT COUNT(*) FROM catalog.station_tags st JOIN catalog.tags t ON t.id = st.tag_id "
        "WHERE st.station_uuid = ?";
    flush_quietly(container);
    uint64_t answer = 0;
    auto r = read_rows(container, count, {P::Value::blob(uuid)}, [&](const P::Row& row) {
        // Clamped before the cast, since a negative value would become a huge unsigned count.
        answer = static_cast<uint64_t>(
            std::max<int64_t>(qev_model::catalog_rows::integer_at(row, 0), 0));
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return answer;
}

// Reads the tags of many stations in few statements. Stations without tags have no entry in the
// map, so callers must look up with find rather than expect each rowid. A failure in any chunk
// discards the whole result.
std::expected<std::unordered_map<int64_t, std::vector<std::string>>, DbError> station_tags_by_rowid(
    ModelContainer& container, std::span<const int64_t> rowids) {
    // Bounds the number of parameters in one statement: 1,000 rowids run as chunks of 450, 450 and
    // 100.
    constexpr size_t chunk = 450;
    std::unordered_map<int64_t, std::vector<std::string>> tags;
    flush_quietly(container);
    for (size_t start = 0; start < rowids.size(); start += chunk) {
        const auto part = rowids.subspan(start, std::min(chunk, rowids.size() - start));
        P::Params params;
        params.reserve(part.size());
        for (int64_t id : part) params.push_back(P::Value::integer(id));
        auto r = read_rows(container, sql::station_tags_by_rowid(part.size()), params,
                           [&](const P::Row& row) {
                               auto& slugs = tags[qev_model::catalog_rows::integer_at(row, 0)];
                               // The limit applies per station, so it is enforced here; a LIMIT in
                               // the statement would cut across all stations of the chunk.
                               if (slugs.size() < station_tag_limit)
                                   slugs.push_back(qev_model::catalog_rows::text_at(row, 1));
                           });
        if (!r) return std::unexpected(std::move(r.error()));
    }
    return tags;
}

// Resolves rowids in chunks, 1,200 of them as 500, 500 and 200, and gathers the uuids in a map
// because the rows need not come back in the order asked for. The last step restores the request
// order.
std::vector<Bytes> station_uuids_by_rowid(const Catalog& catalog, std::span<const int64_t> rowids) {
    if (rowids.empty() || !catalog.attached.get_untracked()) return {};
    constexpr size_t chunk = 500;
    std::unordered_map<int64_t, Bytes> found;
    for (size_t start = 0; start < rowids.size(); start += chunk) {
        const auto part = rowids.subspan(start, std::min(chunk, rowids.size() - start));
        flush_quietly(*catalog.container);
        P::Params params;
        params.reserve(part.size());
        for (int64_t id : part) params.push_back(P::Value::integer(id));
        // A failed chunk only leaves its rows out.
        (void)read_rows(
            *catalog.container, sql::station_uuids_by_rowid(part.size()), params,
            [&](const P::Row& row) { qev_model::catalog_rows::add_rowid_uuid(row, found); });
    }
    return qev_model::catalog_rows::uuids_in_request_order(rowids, found);
}

// Both letters must be 'A' to 'Z', as country_flag ensures. Each maps to a regional indicator
// symbol by its distance from 'A': 'D' and 'E' become U+1F1E9 and U+1F1EA, which together display
// as one flag.
std::string flag_emoji(char first, char second) {
    std::string out;
    for (char letter : {first, second}) {
        qev::utf8::append_code_point(out, U'\U0001F1E6' + static_cast<char32_t>(letter - 'A'));
    }
    return out;
}

// Accepts a two-letter code in either case with white space around it, so " de " gives the same
// flag as "DE". Anything else gives an empty string.
std::string country_flag(std::string_view code) {
    code = qev::utf8::trim_white_space(code);
    // Counts bytes, so a single two-byte character such as "é" gets past this test and is turned
    // away by the letter check below.
    if (code.size() != 2) return {};
    char letters[2];
    for (size_t i = 0; i < 2; ++i) {
        char c = code[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return {};
        letters[i] = c;
    }
    return flag_emoji(letters[0], letters[1]);
}

// Writes 16 bytes in the 8-4-4-4-12 form, 36 characters in all. Input of any other length comes
// back as plain hex without dashes, and empty input as an empty string.
std::string uuid_text(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2 + 4);
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    if (hex.size() != 32) return hex;
    // The positions count the dashes already inserted, so they must go in ascending order: the
    // digit offsets 8, 12, 16 and 20 become 8, 13, 18 and 23.
    for (size_t at : {8u, 13u, 18u, 23u}) hex.insert(at, 1, '-');
    return hex;
}

}  // namespace qevapp
