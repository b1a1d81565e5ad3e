// Rendered statements run on a real SQLite: a small station catalog with a
// full-text index, an R-tree and a tag link table, attached as `catalog`.
// The fold function here is a stand-in for the driver's, built on the same
// folding the renderer applies to parameters.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "qev_persistence/fold.hpp"
#include "qev_persistence/query/evaluate.hpp"
#include "qev_persistence/query/render.hpp"
#include "schema_fixture.hpp"

namespace qp = qev_persistence;
using qp::OrderTerm;
using qp::Predicate;
using qp::Query;
using qp::RelationQuantifier;
using qp::Value;
using P = Predicate;

namespace {

// The same two columns, in the same order, as those stations_fts is created with below.
constexpr std::array<std::string_view, 2> kStationText{"name", "tags_text"};

// Owns one SQLite connection for as long as the object lives. Copying is deleted because two
// copies would close the same handle twice. The default path opens a private in-memory database
// that vanishes with the connection.
struct Db {
    sqlite3* handle = nullptr;
    explicit Db(const std::string& path = ":memory:") {
        EXPECT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK) << path;
    }
    ~Db() { sqlite3_close(handle); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs a whole script of statements separated by semicolons, without parameters. A failure is
    // reported together with the SQL but does not stop the caller.
    void exec(const std::string& sql) const {
        char* error = nullptr;
        int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
        // The message is allocated by SQLite and has to go back through its own free function,
        // after the check above has printed it. A null pointer is accepted.
        sqlite3_free(error);
    }

    // Every row of the statement, each as its list of values.
    std::vector<std::vector<Value>> rows(const std::string& sql,
                                         const std::vector<Value>& binds) const {
        std::vector<std::vector<Value>> out;
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(handle) << "\n" << sql;
        // A statement that failed to prepare is null, so there is nothing to step or finalize, and
        // the caller gets no rows.
        if (rc != SQLITE_OK) return out;
        // SQLite reads an unbound parameter as NULL without complaint, so a renderer that emits
        // more placeholders than values would otherwise show up only as odd results.
        EXPECT_EQ(sqlite3_bind_parameter_count(stmt), static_cast<int>(binds.size()));
        // SQLite numbers parameters from 1, the vector from 0.
        for (size_t i = 0; i < binds.size(); ++i) bind(stmt, static_cast<int>(i + 1), binds[i]);
        // The loop ends on completion and on an error alike. The check after it tells them apart,
        // and it reads the connection's message before finalizing the statement.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<Value> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) row.push_back(column(stmt, c));
            out.push_back(std::move(row));
        }
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(handle) << "\n" << sql;
        sqlite3_finalize(stmt);
        return out;
    }

    // Reads the first column of each row as an integer and keeps the statement's own order, so
    // comparing the result also checks the ordering. A count statement works too: its one row
    // yields a list with the count as its only element.
    std::vector<int64_t> keys(const qp::RenderedQuery& q) const {
        std::vector<int64_t> out;
        for (const auto& row : rows(q.sql, q.binds)) out.push_back(*row.at(0).if_int());
        return out;
    }

    // Tries the value's possible types in turn, and a value that is none of them is bound as NULL.
    // Text and blobs are passed with SQLITE_TRANSIENT, so SQLite takes its own copy and does not
    // depend on how long the value lives.
    static void bind(sqlite3_stmt* stmt, int index, const Value& v) {
        if (const int64_t* i = v.if_int()) {
            sqlite3_bind_int64(stmt, index, *i);
        } else if (const double* r = v.if_real()) {
            sqlite3_bind_double(stmt, index, *r);
        } else if (const std::string* t = v.if_text()) {
            sqlite3_bind_text(stmt, index, t->data(), static_cast<int>(t->size()),
                              SQLITE_TRANSIENT);
        } else if (const qp::Bytes* b = v.if_blob()) {
            sqlite3_bind_blob(stmt, index, b->data(), static_cast<int>(b->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, index);
        }
    }

    // Goes by the storage type of this one value, not the declared type of the column, because
    // SQLite lets the two differ from row to row.
    static Value column(sqlite3_stmt* stmt, int c) {
        switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                return Value::integer(sqlite3_column_int64(stmt, c));
            case SQLITE_FLOAT:
                return Value::real(sqlite3_column_double(stmt, c));
            case SQLITE_TEXT:
                // The length comes from SQLite rather than from a terminating zero, so text with a
                // zero byte inside keeps its full length.
                return Value::text(
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
            case SQLITE_BLOB: {
                auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, c));
                // Copied at once, because SQLite's pointer is valid only until the statement is
                // stepped again or finalized.
                return Value::blob(qp::Bytes(p, p + sqlite3_column_bytes(stmt, c)));
            }
            default:
                return Value::null();
        }
    }
};

// Takes one argument and gives NULL for anything but text. A comparison with that NULL is not
// true, so a WHERE clause drops such a row. Being noexcept, it ends the program rather than
// letting an exception unwind through SQLite's C code.
void stand_in_fold(sqlite3_context* ctx, int, sqlite3_value** args) noexcept {
    if (sqlite3_value_type(args[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string folded =
        qp::fold_text(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(args[0])),
                                       static_cast<size_t>(sqlite3_value_bytes(args[0]))));
    // The folded string dies when this function returns, so SQLite has to copy it.
    sqlite3_result_text(ctx, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// The catalog file is built once and shared by the tests of this suite, while each test gets a
// fresh in-memory database that attaches it and holds its own notes. Tests should therefore only
// read the catalog, since a change to it would be seen by the tests that follow.
class CatalogStatements : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test processes running at the same time from sharing a
        // file.
        path_ = new std::string((std::filesystem::temp_directory_path() /
                                 ("qev-render-" + std::to_string(getpid()) + ".sqlite"))
                                    .string());
        // A file left behind under the same name would make the CREATE TABLE statements fail.
        std::filesystem::remove(*path_);
        // This connection closes at the end of the function, before a test attaches the file.
        Db file(*path_);
        // The rows carry the edge cases. Station 2 has an empty url, station 4 starts with a
        // two-byte letter, and station 5 has no latitude and so is left out of the R-tree. The
        // full-text and R-tree rows reuse the station's rowid, which is what ties an index hit
        // back to its station.
        file.exec(R"(
            CREATE TABLE stations (uuid BLOB, name TEXT, tags_text TEXT, url TEXT,
                                   votes INTEGER, lat REAL, lon REAL);
            INSERT INTO stations (rowid, uuid, name, tags_text, url, votes, lat, lon) VALUES
                (1, x'01', 'Jazz Lounge', 'jazz smooth lounge', 'http://one', 10, 48.1, 11.5),
                (2, x'02', 'Jazz FM', 'jazz', '', 50, 51.5, -0.1),
                (3, x'03', 'Rock Radio', 'rock', 'http://three', 99, 48.2, 11.6),
                (4, x'04', 'Äbendjazz', 'jazz', 'http://four', 10, 52.5, 13.4),
                (5, x'05', 'Classic', 'classical jazz piano evening', 'http://five', 5, NULL, 2.0);
            CREATE VIRTUAL TABLE stations_fts USING fts5(name, tags_text);
            INSERT INTO stations_fts (rowid, name, tags_text)
                SELECT rowid, name, tags_text FROM stations;
            CREATE VIRTUAL TABLE stations_geo USING rtree(id, min_lat, max_lat, min_lon, max_lon);
            INSERT INTO stations_geo SELECT rowid, lat, lat, lon, lon FROM stations
                WHERE lat IS NOT NULL;
            CREATE TABLE tags (id INTEGER PRIMARY KEY, slug TEXT);
            INSERT INTO tags VALUES (1, 'jazz'), (2, 'rock'), (3, 'piano');
            CREATE TABLE station_tags (station_id INTEGER, tag_id INTEGER);
            INSERT INTO station_tags VALUES (1, 1), (2, 1), (3, 2), (4, 1), (5, 1), (5, 3);
        )");
    }
    static void TearDownTestSuite() {
        std::filesystem::remove(*path_);
        delete path_;
    }

    void SetUp() override {
        // The attached name must be catalog, because the table names in the schema fixture carry
        // that prefix.
        db_.exec("ATTACH DATABASE '" + *path_ + "' AS catalog");
        db_.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, station BLOB, text TEXT)");
        // Notes refer to a station by uuid, not by rowid: station 3 has two notes, station 5 has
        // one, and stations 1, 2 and 4 have none.
        db_.exec(
            "INSERT INTO notes VALUES (1, x'03', 'loud'), (2, x'03', 'great'), "
            "(3, x'05', 'calm')");
    }

    // A function belongs to the connection it is registered on, so a test that runs statements
    // calling qev_fold has to call this first. Otherwise SQLite refuses to prepare them.
    void register_fold() {
        ASSERT_EQ(
            sqlite3_create_function(db_.handle, "qev_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                    nullptr, stand_in_fold, nullptr, nullptr),
            SQLITE_OK);
    }

    // The fallback path as the container takes it: the fallback statement,
    // then the whole predicate on every row, keeping exact truths only.
    std::vector<int64_t> filtered_keys(const Query& q) {
        // Built without the fold function even when the connection has one, so the query takes the
        // fallback path.
        const auto source = qev_test_schema::make_source(false);
        auto fallback = qp::render_fallback_query("catalog.stations", q, source);
        EXPECT_TRUE(fallback.has_value()) << fallback.error().message();
        if (!fallback) return {};
        std::vector<int64_t> out;
        for (const auto& row : db_.rows(fallback->sql, fallback->binds)) {
            // Column 0 of a fallback row is the key, and the listed columns follow in order, hence
            // the plus one. A column that is not in the list gives a null pointer.
            auto lookup = [&](std::string_view column) -> const Value* {
                auto it = std::find(fallback->columns.begin(), fallback->columns.end(), column);
                size_t index = static_cast<size_t>(it - fallback->columns.begin()) + 1;
                return it == fallback->columns.end() || index >= row.size() ? nullptr : &row[index];
            };
            int64_t key = *row.at(0).if_int();
            // A predicate that comes out unknown, for example because of a NULL, drops the row
            // just as a false one does, which matches a WHERE clause.
            if (qp::evaluate(q.predicate, static_cast<uint64_t>(key), lookup) == qp::Truth::True) {
                out.push_back(key);
            }
        }
        // The limit has to come after the evaluation. Cutting earlier would count rows that the
        // predicate then drops and could return too few.
        if (q.limit && out.size() > *q.limit) out.resize(*q.limit);
        return out;
    }

    // Allocated in SetUpTestSuite and freed in TearDownTestSuite, so it is valid only between the
    // two.
    static std::string* path_;
    Db db_;
};

std::string* CatalogStatements::path_ = nullptr;

TEST_F(CatalogStatements, SearchShapeRunsRankedOnTheAttachedCatalog) {
    // The match finds stations 1, 2, 4 and 5, and the url test drops station 2. Votes only decide
    // between equal ranks.
    Query q = Query{}
                  .filter(P::Match{"{name tags_text} : jazz", kStationText})
                  .filter(P::Ne{Value::text(""), "url"})
                  .order_by(OrderTerm::by_rank())
                  .order_by(OrderTerm::desc("votes"));
    // More than the catalog holds, so the first comparison sees the full ranking.
    q.limit = 300;
    const auto source = qev_test_schema::make_source(true);
    auto rendered = qp::render_row_query("catalog.stations", q, source);
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
    ASSERT_EQ(rendered->binds.front(), Value::text("{name tags_text} : jazz"));

    // The index's own ranking, less the station without a URL.
    std::vector<int64_t> expected;
    // The expected order is asked of the index itself, because rank scores depend on word counts
    // and text lengths and would be brittle if written out by hand.
    for (const auto& row : db_.rows("SELECT rowid FROM catalog.stations_fts WHERE stations_fts "
                                    "MATCH ? ORDER BY rank",
                                    {Value::text("{name tags_text} : jazz")})) {
        if (*row[0].if_int() != 2) expected.push_back(*row[0].if_int());
    }
    // Makes sure the comparison below is not between two empty lists.
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(db_.keys(*rendered), expected);

    q.limit = 1;
    rendered = qp::render_row_query("catalog.stations", q, source);
    EXPECT_EQ(db_.keys(*rendered), std::vector<int64_t>{expected.front()});

    // The query still has its limit of 1, yet the count is 3: the limit does not cap the number of
    // matches reported.
    auto count = qp::render_count_query("catalog.stations", q, source);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(db_.keys(*count), std::vector<int64_t>{3});
}

TEST_F(CatalogStatements, RelationsGeoBoxesAndKeysSelectTheRightRows) {
    // Each case filters one table by a single predicate with no order given, so the expected keys
    // rely on rows coming back in key order.
    struct Case {
        const char* name;
        std::string_view table;
        P predicate;
        std::vector<int64_t> expected;  // in key order
    };
    // Station 5 has the tags jazz and piano, so it alone has at least two, and it fails "every tag
    // is jazz". A station without notes satisfies both "none of" and "empty". The second geo box
    // names the columns in the order lon, lat, which is not the indexed pair, and must still find
    // the same stations. "Äb" is two characters but three bytes, so a prefix length counted in
    // bytes would miss station 4. Key 9 does not exist and is simply not found.
    const Case cases[] = {
        {"link table any",
         "catalog.stations",
         P::Related{RelationQuantifier::Any, 0, "catalog.stations", "tags", "catalog.tags",
                    P::Eq{Value::text("piano"), "slug"}},
         {5}},
        {"link table every",
         "catalog.stations",
         P::Related{RelationQuantifier::Every, 0, "catalog.stations", "tags", "catalog.tags",
                    P::Eq{Value::text("jazz"), "slug"}},
         {1, 2, 4}},
        {"link table at least",
         "catalog.stations",
         P::Related{RelationQuantifier::AtLeast, 2, "catalog.stations", "tags", "catalog.tags",
                    P{}},
         {5}},
        {"backward none of",
         "catalog.stations",
         P::Related{RelationQuantifier::NoneOf, 0, "catalog.stations", "notes", "notes",
                    P::Eq{Value::text("calm"), "text"}},
         {1, 2, 3, 4}},
        {"backward empty",
         "catalog.stations",
         P::Related{RelationQuantifier::Empty, 0, "catalog.stations", "notes", "notes", P{}},
         {1, 2, 4}},
        {"backward with a key condition",
         "catalog.stations",
         P::Related{RelationQuantifier::Any, 0, "catalog.stations", "notes", "notes",
                    P::KeyIn{{2}}},
         {3}},
        {"forward any",
         "notes",
         P::Related{RelationQuantifier::Any, 0, "notes", "station", "catalog.stations",
                    P::Gt{Value::integer(50), "votes"}},
         {1, 2}},
        {"geo box through the r-tree",
         "catalog.stations",
         P::GeoBox{"lat", "lon", 48, 49, 11, 12},
         {1, 3}},
        {"geo box without an index",
         "catalog.stations",
         P::GeoBox{"lon", "lat", 11, 12, 48, 49},
         {1, 3}},
        {"key in", "catalog.stations", P::KeyIn{{2, 5, 9}}, {2, 5}},
        {"starts with counts characters", "catalog.stations", P::StartsWith{"Äb", "name"}, {4}},
        {"not in", "catalog.stations", P::NotIn{{Value::integer(10)}, "votes"}, {2, 3, 5}},
        {"sql",
         "catalog.stations",
         P::Sql{"length(catalog.stations.name) = ?", {Value::integer(7)}},
         {2, 5}},
    };
    // The source claims a fold function although none is registered here, which works because
    // these cases do not use a folded predicate.
    const auto source = qev_test_schema::make_source(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = qp::render_row_query(c.table, Query{}.filter(c.predicate), source);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
        EXPECT_EQ(db_.keys(*rendered), c.expected) << rendered->sql;
    }
}

// With the driver's fold function the database filters; without it the
// fallback statement and the in-memory evaluation must keep the same rows.
TEST_F(CatalogStatements, FoldedPredicatesAgreeWithAndWithoutQevFold) {
    register_fold();
    struct Case {
        const char* name;
        Query query;
        std::vector<int64_t> expected;
    };
    // "JAZZ" is found in the names of stations 1, 2 and 4, and station 2 then fails the vote test
    // because 50 is not below 50. In the last case the match gives 1, 2, 4 and 5, and only station
    // 1 has "lounge" in its tags text.
    Case cases[] = {
        {"contains folded and a column test",
         Query{}
             .filter(P::ContainsFolded{"JAZZ", "name"})
             .filter(P::Lt{Value::integer(50), "votes"}),
         {1, 4}},
        {"starts folded with a multi-byte capital",
         Query{}.filter(P::StartsWithFolded{"äBEND", "name"}),
         {4}},
        {"fold inside an or, ordered and limited",
         [] {
             // Stations 1, 3 and 4 pass the filters. Station 3 leads with 99 votes, and 1 and 4
             // tie at 10, so the limit of 2 also checks that the lower key wins the tie.
             Query q = Query{}
                           .filter(P::Or{P::ContainsFolded{"radio", "name"},
                                         P::Eq{Value::integer(10), "votes"}})
                           .filter(P::Ne{Value::text(""), "url"})
                           .order_by(OrderTerm::desc("votes"));
             q.limit = 2;
             return q;
         }(),
         {3, 1}},
        {"fold beside a full-text match",
         Query{}
             .filter(P::Match{"jazz", kStationText})
             .filter(P::ContainsFolded{"LOUNGE", "tags_text"}),
         {1}},
    };
    const auto with_fold = qev_test_schema::make_source(true);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = qp::render_row_query("catalog.stations", c.query, with_fold);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
        EXPECT_EQ(db_.keys(*rendered), c.expected) << rendered->sql;
        // Compared in order as well: the evaluation only drops rows, so their order is that of the
        // fallback statement.
        EXPECT_EQ(filtered_keys(c.query), c.expected);
    }
}

}  // namespace
