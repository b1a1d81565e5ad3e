// Record bindings of the five record types: ids, decoding, column values,
// by-name assignment, key conditions and the quiet table operations.
#include <gtest/gtest.h>

#include <cmath>

#include "qev_model/app_records/records.hpp"
#include "qev_model/table_ops.hpp"
#include "support/recording_listener.hpp"

namespace qm = qev_model;
using qm::Value;

namespace {

// Sixteen equal bytes, a valid uuid length; the fill value tells the uuids of a test apart.
qm::Bytes uuid(uint8_t fill) {
    return qm::Bytes(16, fill);
}

// The hashes are written out as numbers because they are part of watch keys and change entries; a
// change in the hash function must not pass unnoticed. An empty name feeds no bytes and gives the
// hash's start value.
TEST(FieldNameHash, KnownValues) {
    struct Case {
        std::string_view name;
        uint64_t hash;
    } cases[] = {{"", 0xcbf29ce484222325ULL},
                 {"countrycode", 0x3771c9608db41a78ULL},
                 {"bitrate", 0xdb111aec80033832ULL},
                 {"uuid", 0xca48ebe40aad86b2ULL}};
    for (const Case& c : cases) EXPECT_EQ(qm::field_name_hash(c.name), c.hash) << c.name;
}

TEST(RecordIds, FromTheStationUuidAndTag) {
    // The id is the hash with its top bit cleared: 0xcbf29ce484222325 becomes 0x4bf29ce484222325.
    // That keeps it below 2^63, apart from interned key ids.
    EXPECT_EQ(qm::station_record_id({}), 0x4bf29ce484222325ULL);
    const uint8_t a[] = {'a'};
    EXPECT_EQ(qm::station_record_id(a), 0xaf63dc4c8601ec8cULL & 0x7fffffffffffffffULL);
    // A tagging id goes on from the station's hash: the uuid's hash, mixed with a constant, is the
    // seed for hashing the tag. The top bit is cleared only at the end, so the seed keeps all its
    // 64 bits.
    uint64_t h = qev::fnv1a64("a") ^ 0x9e3779b9ULL;
    EXPECT_EQ(qm::tagging_record_id(a, "jazz"), qev::fnv1a64("jazz", h) & 0x7fffffffffffffffULL);
    EXPECT_NE(qm::tagging_record_id(a, "jazz"), qm::tagging_record_id(a, "rock"));
}

// A station row in column order with the given overrides.
std::vector<Value> station_row(std::initializer_list<std::pair<size_t, Value>> overrides = {}) {
    // Columns 2 to 10 get the texts t0 to t8, so column i holds t(i - 2). The country code is
    // column 8 and therefore reads "t6" in the tests below.
    std::vector<Value> row{Value::integer(42), Value::blob(uuid(1))};
    for (int i = 0; i < 9; ++i) row.push_back(Value::text("t" + std::to_string(i)));
    row.push_back(Value::integer(10));        // votes
    row.push_back(Value::text("MP3"));        // codec
    row.push_back(Value::integer(128));       // bitrate
    row.push_back(Value::integer(0));         // hls
    row.push_back(Value::integer(1));         // lastcheckok
    row.push_back(Value::integer(5));         // clickcount
    row.push_back(Value::real(0.5));          // curation
    row.push_back(Value::text("broadcast"));  // r_nature
    // Overrides are applied last and address columns by index, with rowid as 0. The index is not
    // checked and must be below 19.
    for (auto& [i, v] : overrides) row[i] = v;
    return row;
}

TEST(RecordDecoding, ListenerRecords) {
    // NULL in a text column reads as an empty string, while a value of the wrong kind, as in the
    // next case, is an error.
    auto note = qm::decode_row<qm::Note>(
        qm::ValuesView{std::vector<Value>{Value::integer(3), Value::blob(uuid(2)), Value::null()}});
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(*note, (qm::Note{3, uuid(2), ""}));

    auto bad = qm::decode_row<qm::Note>(qm::ValuesView{
        std::vector<Value>{Value::integer(3), Value::blob(uuid(2)), Value::integer(5)}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), (qm::DbError{"expected TEXT, found Int(5)", qm::DbErrorKind::Decode}));

    auto recent = qm::decode_row<qm::Recent>(
        qm::ValuesView{std::vector<Value>{Value::integer(9), Value::blob(uuid(3))}});
    ASSERT_TRUE(recent.has_value());
    EXPECT_EQ(recent->played, 0) << "a missing column reads as NULL";

    // The id is decoded even though the columns after it are missing, and its wrong kind fails the
    // row.
    auto bad_id = qm::decode_row<qm::Favorite>(qm::ValuesView{std::vector<Value>{Value::real(1)}});
    EXPECT_EQ(bad_id.error().message, "expected INTEGER, found Real(1.0)");
}

TEST(RecordDecoding, StationColumns) {
    auto plain = qm::decode_row<qm::Station>(qm::ValuesView{station_row()});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->id, 42u);
    EXPECT_EQ(plain->countrycode, "t6");
    EXPECT_EQ(plain->nature, "broadcast");
    EXPECT_TRUE(plain->online);
    // Encoding gives the same 19 values back only because lastcheckok is 1 here. A 2 also reads as
    // true, as shown below, and the bool no longer tells it from a 1.
    EXPECT_EQ(qm::RecordTraits<qm::Station>::to_values(*plain), station_row());

    // Column 17 is a real that also accepts an integer, so 3 reads as 3.0. Column 14, hls, accepts
    // no text in place of its integer.
    auto curation =
        qm::decode_row<qm::Station>(qm::ValuesView{station_row({{17, Value::integer(3)}})});
    EXPECT_EQ(curation->curation, 3.0);
    auto online =
        qm::decode_row<qm::Station>(qm::ValuesView{station_row({{15, Value::integer(2)}})});
    EXPECT_TRUE(online->online);
    auto hls = qm::decode_row<qm::Station>(qm::ValuesView{station_row({{14, Value::text("yes")}})});
    EXPECT_EQ(hls.error().message, "expected INTEGER, found Text(\"yes\")");
}

TEST(RecordDecoding, StationTextsAreReadWithinTheCatalogBounds) {
    // 100 KB of four-byte emoji after one ASCII byte: no cut at the bound
    // falls on a character boundary.
    std::string name = "x";
    while (name.size() < 100'000) name += "\xF0\x9F\x8E\xB5";
    // The prefix has 18 bytes, so this URL has 10,018 and the fitting one 8,018; the bound for
    // URLs lies between them.
    const std::string url = "https://a.example/" + std::string(10'000, 'p');
    const std::string fitting_url = "https://a.example/" + std::string(8000, 'p');
    auto station = qm::decode_row<qm::Station>(
        qm::ValuesView{station_row({{2, Value::text(name)},
                                    {3, Value::text(url)},
                                    {4, Value::text(fitting_url)},
                                    {7, Value::text(std::string(5000, 'c'))}})});
    ASSERT_TRUE(station.has_value());
    // Sizes first: a failure would otherwise print 100 KB.
    EXPECT_EQ(station->name.size(), 1021u) << "the last whole character before 1 KiB";
    // One ASCII byte and 255 emoji of four bytes make 1021; one more emoji would end at byte 1025,
    // past the bound of 1024. What is kept must be the unchanged start of the name.
    EXPECT_TRUE(name.starts_with(station->name));
    EXPECT_EQ(station->url.size(), 0u)
        << "a URL beyond its bound is none; a cut one leads elsewhere";
    EXPECT_EQ(station->url_resolved.size(), fitting_url.size());
    // In ASCII text each byte is a character boundary, so the cut falls exactly on the bound.
    EXPECT_EQ(station->country.size(), 1024u);
    EXPECT_EQ(station->countrycode, "t6") << "texts within their bounds are read as they are";

    // The listener's own texts are not the catalog's: a note keeps its text.
    auto note = qm::decode_row<qm::Note>(qm::ValuesView{std::vector<Value>{
        Value::integer(3), Value::blob(uuid(2)), Value::text(std::string(5000, 'n'))}});
    EXPECT_EQ(note->text.size(), 5000u);
}

TEST(RecordValues, DefaultsAndColumnTables) {
    // A default text is written as an empty string, not as NULL, and a default station as an empty
    // blob.
    EXPECT_EQ(qm::default_row_values<qm::Note>(),
              (std::vector<Value>{Value::integer(0), Value::blob(qm::Bytes{}), Value::text("")}));
    EXPECT_EQ(qm::default_row_values<qm::Favorite>(),
              (std::vector<Value>{Value::integer(0), Value::blob(qm::Bytes{}), Value::integer(0)}));
    EXPECT_EQ(qm::RecordTraits<qm::Recent>::to_values(qm::Recent{0xffffffff, uuid(1), -5})[2],
              Value::integer(-5));
    // The two tables run in parallel: the same index means the same field. They differ where a
    // column has another name, as with rowid and id.
    auto columns = qm::column_names<qm::Station>();
    auto fields = qm::field_names<qm::Station>();
    ASSERT_EQ(columns.size(), 19u);
    EXPECT_EQ(columns[0], "rowid");
    EXPECT_EQ(fields[0], "id");
    EXPECT_EQ(columns[15], "lastcheckok");
    EXPECT_EQ(fields[15], "online");
    EXPECT_EQ(columns[18], "r_nature");
    EXPECT_EQ(fields[18], "nature");
}

TEST(RecordValues, AMemberIsKnownByItsFieldName) {
    // Checked at compile time. Other text fields come before country, so the lookup has to compare
    // the member itself and not just its type.
    static_assert(qm::field_name_of<&qm::Station::online>() == "online", "not its column");
    static_assert(qm::field_name_of<&qm::Station::id>() == "id");
    static_assert(qm::field_name_of<&qm::Note::text>() == "text");
    static_assert(qm::field_name_of<&qm::Station::country>() == "country", "not the first text");
}

TEST(RecordSetField, ExactTypeOfANamedField) {
    qm::Recent recent{1, uuid(1), 10};
    // The type must match exactly: 20 would fit, but a uint64_t is refused for an int64_t field
    // and the old value stays.
    EXPECT_FALSE(qm::set_field(recent, "played", qev::AnyRef::to(uint64_t{20})));
    EXPECT_EQ(recent.played, 10);
    EXPECT_TRUE(qm::set_field(recent, "played", qev::AnyRef::to(int64_t{20})));
    EXPECT_EQ(recent.played, 20);
    // This record has no field called text; an unknown name gives false and is not an error.
    EXPECT_FALSE(qm::set_field(recent, "text", qev::AnyRef::to(std::string("x"))));
    EXPECT_TRUE(qm::set_field(recent, "id", qev::AnyRef::to(uint64_t{7})));
    EXPECT_EQ(recent.id, 7u);

    qm::Station station;
    EXPECT_TRUE(qm::set_field(station, "online", qev::AnyRef::to(true)));
    EXPECT_FALSE(qm::set_field(station, "lastcheckok", qev::AnyRef::to(true)))
        << "fields are set by field name, not column name";
    EXPECT_TRUE(qm::set_field(station, "curation", qev::AnyRef::to(2.5)));
    EXPECT_TRUE(station.online);
    EXPECT_EQ(station.curation, 2.5);
}

TEST(TableOperations, KeyConditionAndQuietLoads) {
    // The condition names the key column of the record type, rowid for stations and id for notes,
    // and passes the key as a bound value.
    EXPECT_EQ(qm::key_predicate<qm::Station>(42),
              (qm::KeyCondition{"rowid = ?", {Value::integer(42)}}));
    EXPECT_EQ(qm::key_predicate<qm::Note>(7), (qm::KeyCondition{"id = ?", {Value::integer(7)}}));

    auto store = qm::Store<qm::Note>::create({{1, uuid(1), "one"}});
    auto ops = qm::make_table_ops(store);
    // Created after the store has its first record, so an entry could come only from the loads and
    // evictions below.
    test_records::RecordingListener listener;

    // Only the middle row is bad. The good row before it must not reach the store either, so the
    // rows have to be decoded before the first one is stored.
    auto bad = ops.load_rows(
        qm::ValueRows{{Value::integer(2), Value::blob(uuid(2)), Value::text("two")},
                      {Value::integer(3), Value::blob(uuid(3)), Value::integer(5)},
                      {Value::integer(4), Value::blob(uuid(4)), Value::text("four")}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, qm::DbErrorKind::Decode);
    EXPECT_EQ(ops.keys(), (std::vector<uint64_t>{1})) << "a bad row leaves the store unchanged";

    // Row 5 is new and row 1 replaces a record already there. The result follows the order of the
    // rows, 5 then 1, while keys() has 1 first.
    auto loaded =
        ops.load_rows(qm::ValueRows{{Value::integer(5), Value::blob(uuid(5)), Value::text("five")},
                                    {Value::integer(1), Value::blob(uuid(1)), Value::text("ONE")}});
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (std::vector<uint64_t>{5, 1}));
    EXPECT_EQ(ops.keys(), (std::vector<uint64_t>{1, 5}));
    EXPECT_EQ(ops.row_values(1)->at(2), Value::text("ONE"));
    EXPECT_EQ(ops.len(), 2u);
    EXPECT_TRUE(ops.contains(5));
    EXPECT_TRUE(listener.entries().empty()) << "loading is not a change";

    const uint64_t candidates[] = {5, 1};
    // A limit of 0 evicts nothing. With a limit of 1 the first candidate, 5, goes and 1 stays,
    // although nobody observes it either.
    EXPECT_EQ(ops.evict_unobserved(candidates, 0), 0u);
    EXPECT_EQ(ops.evict_unobserved(candidates, 1), 1u);
    EXPECT_EQ(ops.keys(), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(listener.entries().empty()) << "eviction is not a change";
}

}  // namespace
