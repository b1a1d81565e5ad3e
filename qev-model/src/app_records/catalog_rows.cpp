/*
 * Builds catalog queries with one ? per requested rowid, so the caller binds exactly as many
 * values as it counted. SQL does not promise rows in the order of the IN list, so uuid results are
 * put back in request order through a map.
 */
#include "qev_model/app_records/catalog_rows.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qev_model {

std::string catalog_sql::station_uuids_by_rowid(size_t rowid_count) {
    std::string sql = "SELECT rowid, uuid FROM catalog.stations WHERE rowid IN (";
    for (size_t i = 0; i < rowid_count; ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    return sql;
}

std::string catalog_sql::station_tags_by_rowid(size_t rowid_count) {
    std::string sql =
        "SELECT s.rowid, t.slug FROM catalog.stations s JOIN catalog.station_tags st ON "
        "st.station_uuid = s.uuid JOIN catalog.tags t ON t.id = st.tag_id WHERE s.rowid IN (";
    for (size_t i = 0; i < rowid_count; ++i) sql += i == 0 ? "?" : ",?";
    sql += ") ORDER BY s.rowid, t.slug";
    return sql;
}

std::string to_upper_text(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the machine's language settings: "i" becomes
    // "I" even on a Turkish system.
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<Bytes> catalog_rows::uuids_in_request_order(
    std::span<const int64_t> requested, const std::unordered_map<int64_t, Bytes>& map) {
    std::vector<Bytes> out;
    for (int64_t rowid : requested) {
        // A rowid missing from the map is skipped, so the result can be shorter than the request;
        // a repeated rowid repeats its uuid.
        if (auto it = map.find(rowid); it != map.end()) out.push_back(it->second);
    }
    return out;
}

}  // namespace qev_model
