// Catalog row readers never fail: wrong kinds read as "" or 0.
#include "qev_model/app_records/catalog_rows.hpp"

#include <gtest/gtest.h>

namespace qm = qev_model;
using qm::Value;

namespace {

// The rows passed in are temporaries that end with the full expression, so the tests use the view
// within that same expression.
qm::ValuesView row(const std::vector<Value>& values) {
    return qm::ValuesView{values};
}

TEST(CatalogRows, CountsAndFacets) {
    EXPECT_EQ(qm::catalog_rows::station_count(row({Value::integer(12)})), 12);
    // A real is not converted, not even a whole one: a count is taken from an integer or reads as
    // 0.
    EXPECT_EQ(qm::catalog_rows::station_count(row({Value::real(12)})), 0);
    EXPECT_EQ(qm::catalog_rows::station_count(row({})), 0);

    EXPECT_EQ(qm::catalog_rows::country_facet(
                  row({Value::text("DE"), Value::text("Germany"), Value::integer(7)})),
              (qm::CatalogFacet{"DE", "Germany", 7}));
    EXPECT_EQ(
        qm::catalog_rows::country_facet(row({Value::text("FR"), Value::null(), Value::text("3")})),
        (qm::CatalogFacet{"FR", "", 0}));
    // A slug row has no separate label, so the slug fills both texts.
    EXPECT_EQ(qm::catalog_rows::slug_facet(row({Value::text("jazz"), Value::integer(4)})),
              (qm::CatalogFacet{"jazz", "jazz", 4}));
}

TEST(CatalogRows, StreamVariants) {
    // NULL reads as "" for a text and as 0 for a number, the codec is put in upper case, and the
    // integer 2 counts as true.
    auto v = qm::catalog_rows::stream_variant(
        row({Value::text("http://a"), Value::null(), Value::text("mp3"), Value::null(),
             Value::integer(2), Value::text("main")}));
    EXPECT_EQ(v, (qm::StreamVariant{"http://a", "", "MP3", 0, true, "main"}));
    EXPECT_EQ(qm::catalog_rows::stream_variant(row({})).hls, false);
    // One character becomes two here, so the mapping cannot work letter by letter on a text of
    // fixed length.
    EXPECT_EQ(qm::to_upper_text("aac+ straße"), "AAC+ STRASSE") << "full Unicode mapping";
}

TEST(CatalogRows, RowidToUuidMap) {
    std::unordered_map<int64_t, qm::Bytes> map;
    const uint8_t a[] = {0xa}, b[] = {0xb};
    // The second row for rowid 7 replaces the first. A row without a blob adds nothing, and the
    // text "9" is not parsed, so its uuid is stored under 0.
    qm::catalog_rows::add_rowid_uuid(row({Value::integer(7), Value::blob(a)}), map);
    qm::catalog_rows::add_rowid_uuid(row({Value::integer(7), Value::blob(b)}), map);
    qm::catalog_rows::add_rowid_uuid(row({Value::integer(8), Value::text("x")}), map);
    qm::catalog_rows::add_rowid_uuid(row({Value::text("9"), Value::blob(a)}), map);
    EXPECT_EQ(map.at(7), qm::Bytes{0xb});
    EXPECT_FALSE(map.contains(8));
    EXPECT_EQ(map.at(0), qm::Bytes{0xa}) << "a rowid that is not an Int reads as 0";

    // 9 is not in the map and is left out, so the result can be shorter than the request and its
    // positions need not match.
    const int64_t requested[] = {9, 7};
    EXPECT_EQ(qm::catalog_rows::uuids_in_request_order(requested, map),
              std::vector<qm::Bytes>{qm::Bytes{0xb}});
    // The statement holds one placeholder for each rowid; the ids themselves are bound separately.
    EXPECT_EQ(qm::catalog_sql::station_uuids_by_rowid(3),
              "SELECT rowid, uuid FROM catalog.stations WHERE rowid IN (?,?,?)");
}

}  // namespace
