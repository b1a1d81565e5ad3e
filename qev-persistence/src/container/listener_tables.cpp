// The listener's tables. Changing a table's columns, flags or indexes needs
// a new seed; keeping these lets existing files open without reconciling.
#include "qev_persistence/container/listener_tables.hpp"

#include <array>

#include "qev_model/app_records/records.hpp"
#include "qev_persistence/container/record_store_binding.hpp"

namespace qev_persistence {

namespace {
// The first string is the column and the second the field, in the order the col helper further
// down spells out. They are equal throughout the listener's tables and differ only in the catalog.
constexpr ColumnDef id_column() {
    return ColumnDef{"id", "id", ColumnType::Integer, true, false, false};
}
// A blob, like the uuid column of catalog.stations that link_to_catalog joins it to.
constexpr ColumnDef station_column() {
    return ColumnDef{"station", "station", ColumnType::Blob, true, false, true};
}
// Joins on the station's uuid and not on the catalog's rowid, which is the id of a Station. The
// target lies in another schema, so its rows can be reached only while that schema is attached.
constexpr NamedRelation link_to_catalog(std::string_view table) {
    return NamedRelation{table, "link", "station", "catalog.stations", "uuid"};
}
// Both ends use the station column: a row finds its tags through the station they share, and
// neither table stores the other's id.
constexpr NamedRelation taggings_of(std::string_view table) {
    return NamedRelation{table, "taggings", "station", "taggings", "station"};
}
}  // namespace

// The declaration is built at the first call and lasts until the program ends. TableSchemaHook
// keeps a reference to it, so it must not be a temporary. The other table functions work the same
// way.
const TableDecl& notes_table() {
    static const TableDecl decl{
        "notes",
        0x1c15f6c542ee1085ULL,
        {id_column(), station_column(), {"text", "text", ColumnType::Text, true, false, false}},
        {},
        qev_model::default_row_values<qev_model::Note>(),
        {link_to_catalog("notes")},
    };
    return decl;
}

// Besides the catalog link it has a relation to taggings, which notes does without.
const TableDecl& recents_table() {
    static const TableDecl decl{
        "recents",
        0x24adf0100bd59852ULL,
        {id_column(),
         station_column(),
         {"played", "played", ColumnType::Integer, true, false, true}},
        {},
        qev_model::default_row_values<qev_model::Recent>(),
        {link_to_catalog("recents"), taggings_of("recents")},
    };
    return decl;
}

// The pair of station and tag after the columns fills a list that the other tables leave empty.
// Other tables reach this one through their taggings relation, so it declares just its link to the
// catalog.
const TableDecl& taggings_table() {
    static const TableDecl decl{
        "taggings",
        0xa881eb49d85e4898ULL,
        {id_column(), station_column(), {"tag", "tag", ColumnType::Text, true, false, true}},
        {{"station", "tag"}},
        qev_model::default_row_values<qev_model::Tagging>(),
        {link_to_catalog("taggings")},
    };
    return decl;
}

// The catalog declares the way back: its favorites relation leads from uuid to the station column
// here.
const TableDecl& favorites_table() {
    static const TableDecl decl{
        "favorites",
        0xa5ae1f4914d8c47aULL,
        {id_column(), station_column(), {"added", "added", ColumnType::Integer, true, false, true}},
        {},
        qev_model::default_row_values<qev_model::Favorite>(),
        {link_to_catalog("favorites"), taggings_of("favorites")},
    };
    return decl;
}

// The span only points at the array, which is why the array is static too. The tables stand in the
// same order as in listener_schema, and a new table has to be added in both places.
std::span<const TableDecl* const> listener_tables() {
    static const std::array<const TableDecl*, 4> tables{&favorites_table(), &recents_table(),
                                                        &notes_table(), &taggings_table()};
    return tables;
}

// Describes a table that the container reads but does not set up: catalog_schema registers it with
// TableDdl::None. It therefore has 0 and an empty list where the listener's tables give a seed and
// default row values.
const TableDecl& catalog_stations_table() {
    // The flags are the same for each catalog column, so the helper takes only what differs.
    auto col = [](std::string_view column, std::string_view field, ColumnType type) {
        return ColumnDef{column, field, type, true, false, false};
    };
    using enum ColumnType;
    // Three columns have a field of another name: rowid is id, lastcheckok is online and r_nature
    // is nature. SQL needs the column name, while change entries are matched by the field name.
    // The two relations start at uuid and lead back to the tables that store it as station.
    static const TableDecl decl{
        "catalog.stations",
        0,
        {col("rowid", "id", Integer), col("uuid", "uuid", Blob), col("name", "name", Text),
         col("url", "url", Text), col("url_resolved", "url_resolved", Text),
         col("homepage", "homepage", Text), col("favicon", "favicon", Text),
         col("country", "country", Text), col("countrycode", "countrycode", Text),
         col("state", "state", Text), col("languagecodes", "languagecodes", Text),
         col("votes", "votes", Integer), col("codec", "codec", Text),
         col("bitrate", "bitrate", Integer), col("hls", "hls", Integer),
         col("lastcheckok", "online", Integer), col("clickcount", "clickcount", Integer),
         col("curation", "curation", Real), col("r_nature", "nature", Text)},
        {},
        {},
        {{"catalog.stations", "favorites", "uuid", "favorites", "station"},
         {"catalog.stations", "taggings", "uuid", "taggings", "station"}},
    };
    return decl;
}

namespace {
// Ties a record type to its table and returns the base type, so the hooks need not know the record
// type.
template <class T>
std::shared_ptr<StoreBinding> binding() {
    return std::make_shared<RecordStoreBinding<T>>();
}
}  // namespace

// The hooks run in the order they are added. Each declaration must be paired with the record type
// its default row values were taken from, since the store is registered under that pairing.
ModelSchema listener_schema() {
    ModelSchema schema;
    schema.add(table_schema_hook(favorites_table(), binding<qev_model::Favorite>()));
    schema.add(table_schema_hook(recents_table(), binding<qev_model::Recent>()));
    schema.add(table_schema_hook(notes_table(), binding<qev_model::Note>()));
    schema.add(table_schema_hook(taggings_table(), binding<qev_model::Tagging>()));
    return schema;
}

// Reconciling may have to write, and attach_uri opens a plain path read-only, so this table is
// registered without it.
ModelSchema catalog_schema() {
    ModelSchema schema;
    schema.add(
        table_schema_hook(catalog_stations_table(), binding<qev_model::Station>(), TableDdl::None));
    return schema;
}

}  // namespace qev_persistence
