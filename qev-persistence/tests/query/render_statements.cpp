// Rendering of predicates and whole statements: exact SQL texts, bind values
// in placeholder order, relation aliases, and the render errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "qev_persistence/query/render.hpp"
#include "schema_fixture.hpp"

namespace qp = qev_persistence;
using qp::OrderTerm;
using qp::Predicate;
using qp::Query;
using qp::RelationQuantifier;
using qp::RenderError;
using qp::Value;
using P = Predicate;

namespace {

// Each match() below carries these two column names, on `t` and `notes` as well. The expected
// texts never show them: a match renders as a subquery or join on the table's full-text index, and
// a column filter such as `{name tags_text} :` is part of the bound search string.
constexpr std::array<std::string_view, 2> kStationText{"name", "tags_text"};

Value I(int64_t v) {
    return Value::integer(v);
}
Value T(std::string v) {
    return Value::text(std::move(v));
}
Value R(double v) {
    return Value::real(v);
}

// Takes the column first, as the SQL reads, while P::Eq is initialised with the value first. A
// null value is allowed and changes the operator, not just the bind.
P eq(std::string_view column, Value v) {
    return P::Eq{std::move(v), column};
}
P match(std::string q) {
    return P::Match{std::move(q), kStationText};
}
// The default condition P{} renders as the constant `1`. `count` has an effect in the AtLeast
// cases, where it becomes a bind value; note that it comes last here but second in P::Related.
P related(RelationQuantifier q, std::string_view table, std::string_view field,
          std::string_view related_table, P condition = P{}, int64_t count = 0) {
    return P::Related{q, count, table, field, related_table, std::move(condition)};
}
// Joins exactly two predicates, so nesting shows up as nested parentheses: both(both(a, b), c)
// gives `((a AND b) AND c)`.
P both(P a, P b) {
    return P::and_(std::move(a), std::move(b));
}

// Counts every `?` byte without parsing SQL, so a question mark inside a quoted literal would be
// counted too. The texts checked with it must therefore contain none except placeholders.
size_t placeholder_count(std::string_view sql) {
    return static_cast<size_t>(std::count(sql.begin(), sql.end(), '?'));
}

// The cases fill this by position, so the order of the fields matters. The last three have
// defaults, and a case that sets `error` must also spell out `table` and `has_fold`; swapping
// those two flags would still compile.
struct PredicateCase {
    const char* name;
    P predicate;
    std::string expected;  // the text, or the error message when `error` is set
    std::vector<Value> binds;
    std::string_view table = "t";
    // Decides whether the test source offers qev_fold. The error cases about matches and relations
    // leave it true, so that a missing fold function cannot be the cause of their failure.
    bool has_fold = true;
    bool error = false;
};

// All cases are collected first, then each is rendered on its own with a new source, an empty bind
// list and an alias counter at zero. A case can thus be added or moved without changing the
// aliases expected by the others.
TEST(RenderPredicate, EachVariantRendersItsTextAndBindsInPlaceholderOrder) {
    const std::string fold_message =
        "case-insensitive predicate needs the driver's qev_fold function";
    std::vector<PredicateCase> cases;
    auto add = [&](PredicateCase c) { cases.push_back(std::move(c)); };
    add({"all", P{}, "1", {}});
    // In SQL `c = NULL` is never true, so equality with null has to become IS NULL, which needs no
    // placeholder. The `ne null` case below mirrors it.
    add({"eq null binds nothing", eq("c", Value::null()), "t.c IS NULL", {}});
    add({"eq", eq("c", I(3)), "t.c = ?", {I(3)}});
    add({"ne null", P::Ne{Value::null(), "c"}, "t.c IS NOT NULL", {}});
    add({"ne", P::Ne{T("x"), "c"}, "t.c <> ?", {T("x")}});
    // Ordering comparisons get no such rewrite: the null is bound, the comparison yields NULL, and
    // the condition selects no row.
    add({"lt null binds the null", P::Lt{Value::null(), "c"}, "t.c < ?", {Value::null()}});
    add({"le gt ge",
         both(both(P::Le{I(1), "a"}, P::Gt{R(1.5), "b"}), P::Ge{T("z"), "c"}),
         "((t.a <= ? AND t.b > ?) AND t.c >= ?)",
         {I(1), R(1.5), T("z")}});
    // instr returns a position counted from 1, or 0 when the needle is absent, hence the `> 0`.
    // Unlike LIKE, it gives `%` and `_` in the needle no special meaning.
    add({"contains", P::Contains{"ab", "c"}, "instr(t.c, ?) > 0", {T("ab")}});
    // Both sides must be folded for the comparison to hold: the column by qev_fold inside the
    // statement, the needle before it is bound, so `ÄB` arrives as `äb`.
    add({"contains folded binds the folded needle",
         P::ContainsFolded{"ÄB", "c"},
         "instr(qev_fold(t.c), ?) > 0",
         {T("äb")}});
    add({"contains folded without qev_fold",
         P::ContainsFolded{"a", "c"},
         fold_message,
         {},
         "t",
         false,
         true});
    // The first bind is the length of the prefix in characters, because substr counts characters
    // on text. `Ä` takes two bytes in UTF-8 but must bind 1; a byte count of 2 would cut a longer
    // piece that never equals the prefix.
    add({"starts with counts characters",
         P::StartsWith{"Ä", "c"},
         "substr(t.c, 1, ?) = ?",
         {I(1), T("Ä")}});
    // Four bytes, three characters: `a`, the lone continuation byte 0x80, and `ä` from 0xC3 0xA4.
    // The count has to agree with SQLite's own for malformed text, otherwise the substr would have
    // a different length from the prefix.
    add({"starts with counts a stray byte as SQLite does",
         P::StartsWith{"a\x80\xC3\xA4", "c"},
         "substr(t.c, 1, ?) = ?",
         {I(3), T("a\x80\xC3\xA4")}});
    // The needle is folded as a whole word, so the last sigma takes its final form `ς`. The length
    // is 3 characters although the folded text is six bytes long.
    add({"starts with folded",
         P::StartsWithFolded{"ΣΑΣ", "c"},
         "substr(qev_fold(t.c), 1, ?) = ?",
         {I(3), T("σας")}});
    add({"starts with folded without qev_fold",
         P::StartsWithFolded{"a", "c"},
         fold_message,
         {},
         "t",
         false,
         true});
    // A null bound is passed through like any other value. For 5 the test is NULL, for 10 it is
    // false because of the upper bound 9, so no row passes either way.
    add({"between with a null bound",
         P::Between{Value::null(), I(9), "c"},
         "t.c BETWEEN ? AND ?",
         {Value::null(), I(9)}});
    // An empty list becomes the constant `0`, which matches nothing and binds nothing.
    add({"in empty", P::In{{}, "c"}, "0", {}});
    add({"in", P::In{{I(1), I(2)}, "c"}, "t.c IN (?, ?)", {I(1), I(2)}});
    // Not simply `1`: with a non-empty list, a NULL column makes NOT IN yield NULL and the row is
    // left out. IS NOT NULL keeps that result when the list is empty.
    add({"not in empty", P::NotIn{{}, "c"}, "t.c IS NOT NULL", {}});
    add({"not in", P::NotIn{{T("a")}, "c"}, "t.c NOT IN (?)", {T("a")}});
    add({"key in empty", P::KeyIn{{}}, "0", {}});
    // KeyIn names no column; the key column of the table comes from the source, here `k` for `t`.
    add({"key in compares the key column", P::KeyIn{{4, 7}}, "t.k IN (?, ?)", {I(4), I(7)}});
    add({"and of two all", both(P{}, P{}), "(1 AND 1)", {}});
    add({"or and not",
         P::Or{eq("a", I(1)), P::Not{eq("b", I(2))}},
         "(t.a = ? OR NOT (t.b = ?))",
         {I(1), I(2)}});
    // The parentheses keep caller-written SQL in one piece, so an OR inside it cannot regroup with
    // the conditions around it.
    add({"sql keeps its text and params",
         P::Sql{"length(t.c) > ?", {I(2)}},
         "(length(t.c) > ?)",
         {I(2)}});
    add({"match without an index",
         match("x"),
         "matches()/rank() needs a #[model(fts(…))] declaration",
         {},
         "t",
         true,
         true});
    // The schema prefix belongs in FROM, but the left side of MATCH is the bare index name: there,
    // `catalog.stations_fts` would be read as a column of a table called `catalog`.
    add({"match through a schema-qualified index",
         match("jazz"),
         "catalog.stations.rowid IN (SELECT rowid FROM catalog.stations_fts WHERE stations_fts "
         "MATCH ?)",
         {T("jazz")},
         "catalog.stations"});
    add({"geo box without an r-tree",
         P::GeoBox{"lat", "lon", 1, 2, 3, 4},
         "(t.lat BETWEEN ? AND ? AND t.lon BETWEEN ? AND ?)",
         {R(1), R(2), R(3), R(4)}});
    // The same table has an r-tree, as the next case shows, but over `lat` and `lon` in that
    // order. With the pair swapped, the index does not apply and only the plain range tests are
    // rendered.
    add({"geo box on another column pair",
         P::GeoBox{"lon", "lat", 1, 2, 3, 4},
         "(catalog.stations.lon BETWEEN ? AND ? AND catalog.stations.lat BETWEEN ? AND ?)",
         {R(1), R(2), R(3), R(4)},
         "catalog.stations"});
    // The r-tree part is an overlap test: the stored maximum against the box's minimum, and the
    // stored minimum against its maximum. SQLite's r-tree keeps coordinates as 32-bit floats by
    // default, rounded outwards, so it may let in near misses; the BETWEEN tests on the real
    // columns settle them. That is why the four bounds are bound twice, eight values in all.
    add({"geo box with an r-tree",
         P::GeoBox{"lat", "lon", 1, 2, 3, 4},
         "(catalog.stations.rowid IN (SELECT rowid FROM catalog.stations_geo WHERE max_lat >= ? "
         "AND min_lat <= ? AND max_lon >= ? AND min_lon <= ?) AND (catalog.stations.lat BETWEEN "
         "? AND ? AND catalog.stations.lon BETWEEN ? AND ?))",
         {R(1), R(2), R(3), R(4), R(1), R(2), R(3), R(4)},
         "catalog.stations"});
    // The link runs from notes.station to the station's `uuid`, not to its `rowid` key. The
    // condition is then rendered against the alias, not the table name.
    add({"forward relation",
         related(RelationQuantifier::Any, "notes", "station", "catalog.stations",
                 P::Gt{I(5), "votes"}),
         "EXISTS (SELECT 1 FROM catalog.stations AS qev_r0 WHERE qev_r0.uuid = notes.station AND "
         "(qev_r0.votes > ?))",
         {I(5)},
         "notes"});
    // Every is expressed as "no related row fails", and IS NOT TRUE makes a NULL result count as a
    // failure. Empty drops its condition, so neither the column `ignored` nor its value 1 may
    // appear. The alias counter continues from one relation to the next.
    add({"two relations take qev_r0 and qev_r1",
         both(related(RelationQuantifier::Every, "catalog.stations", "notes", "notes",
                      P::Contains{"x", "text"}),
              related(RelationQuantifier::Empty, "catalog.stations", "notes", "notes",
                      eq("ignored", I(1)))),
         "(NOT EXISTS (SELECT 1 FROM notes AS qev_r0 WHERE qev_r0.station = catalog.stations.uuid "
         "AND (instr(qev_r0.text, ?) > 0) IS NOT TRUE) AND NOT EXISTS (SELECT 1 FROM notes AS "
         "qev_r1 WHERE qev_r1.station = catalog.stations.uuid))",
         {T("x")},
         "catalog.stations"});
    // The related table takes number 0 and the link table number 1, though the link table is
    // written first. Numbers follow the order in which aliases are handed out, not their place in
    // the text.
    add({"link table first takes qev_r0 and qev_j1",
         related(RelationQuantifier::Any, "catalog.stations", "tags", "catalog.tags",
                 eq("slug", T("jazz"))),
         "EXISTS (SELECT 1 FROM catalog.station_tags AS qev_j1 JOIN catalog.tags AS qev_r0 ON "
         "qev_r0.id = qev_j1.tag_id WHERE qev_j1.station_id = catalog.stations.rowid AND "
         "(qev_r0.slug = ?))",
         {T("jazz")},
         "catalog.stations"});
    // The tag subquery uses numbers 0 and 1, so the notes subquery starts at qev_r2. The minimum 2
    // is bound after the subquery, where its placeholder stands, and AtLeast leaves out the
    // condition on `ignored`.
    add({"at least, then none of, numbered on",
         both(related(RelationQuantifier::AtLeast, "catalog.stations", "tags", "catalog.tags",
                      eq("ignored", I(1)), 2),
              related(RelationQuantifier::NoneOf, "catalog.stations", "notes", "notes",
                      eq("text", Value::null()))),
         "((SELECT COUNT(*) FROM catalog.station_tags AS qev_j1 JOIN catalog.tags AS qev_r0 ON "
         "qev_r0.id = qev_j1.tag_id WHERE qev_j1.station_id = catalog.stations.rowid) >= ? AND "
         "NOT EXISTS (SELECT 1 FROM notes AS qev_r2 WHERE qev_r2.station = catalog.stations.uuid "
         "AND (qev_r2.text IS NULL)))",
         {I(2)},
         "catalog.stations"});
    // Inside the subquery KeyIn must switch to the key of `notes`, which is `id`; keeping the
    // outer table's `rowid` would compare the wrong column.
    add({"a backward relation's condition compares the related table's key",
         related(RelationQuantifier::Any, "catalog.stations", "notes", "notes", P::KeyIn{{8}}),
         "EXISTS (SELECT 1 FROM notes AS qev_r0 WHERE qev_r0.station = catalog.stations.uuid AND "
         "(qev_r0.id IN (?)))",
         {I(8)},
         "catalog.stations"});
    add({"unwired relation",
         related(RelationQuantifier::Any, "t", "nope", "u"),
         "`t.nope` is not a wired relation of this container",
         {},
         "t",
         true,
         true});

    for (const PredicateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = qev_test_schema::make_source(c.has_fold);
        // Each case's table must be known to the test source, since the key is unwrapped here
        // without a check.
        const std::string key = source.key_column(c.table).value();
        std::vector<Value> binds;
        uint64_t counter = 0;
        auto text = qp::render_predicate(c.predicate, c.table, c.table, key,
                                         qp::RenderContext{source, false}, binds, counter);
        if (c.error) {
            ASSERT_FALSE(text.has_value()) << *text;
            EXPECT_EQ(text.error().message(), c.expected);
            // An error case has no text or binds to compare, so the checks below do not apply to
            // it.
            continue;
        }
        ASSERT_TRUE(text.has_value()) << text.error().message();
        EXPECT_EQ(*text, c.expected);
        EXPECT_EQ(binds, c.binds);
        EXPECT_EQ(placeholder_count(*text), binds.size());
    }
}

TEST(RenderRowQuery, EmptyQueryHasNoWhereAndOrdersByKey) {
    const auto source = qev_test_schema::make_source(true);
    auto r = qp::render_row_query("t", Query{}, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql, "SELECT t.k FROM t ORDER BY t.k ASC");
    EXPECT_TRUE(r->binds.empty());

    // The key is added after the caller's own terms, so rows with equal `c` still come in a fixed
    // order. A limit of 0 is a real limit and must be written out, not taken for "no limit".
    Query limited = Query{}.filter(eq("c", I(1))).order_by(OrderTerm::desc("c"));
    limited.limit = 0;
    r = qp::render_row_query("t", limited, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql, "SELECT t.k FROM t WHERE t.c = ? ORDER BY t.c DESC, t.k ASC LIMIT 0");
}

// Binds have to follow the placeholders through the text: WHERE comes before ORDER BY, so 1
// precedes 2. The fallback form keeps that order, but its text ends with the key term: the limit
// of 3 is not rendered.
TEST(RenderRowQuery, ASqlOrderTermBindsItsValuesAfterTheCondition) {
    const auto source = qev_test_schema::make_source(false);
    Query q = Query{}
                  .filter(P::Sql{"t.c IN (SELECT c FROM u WHERE n = ?)", {I(1)}})
                  .order_by(OrderTerm::by_sql("SELECT p FROM u WHERE n = ? AND c = t.c", {I(2)}))
                  .order_by(OrderTerm::desc("c"));
    q.limit = 3;
    auto r = qp::render_row_query("t", q, source);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->sql,
              "SELECT t.k FROM t WHERE (t.c IN (SELECT c FROM u WHERE n = ?)) ORDER BY (SELECT p "
              "FROM u WHERE n = ? AND c = t.c) ASC, t.c DESC, t.k ASC LIMIT 3");
    EXPECT_EQ(r->binds, (std::vector<Value>{I(1), I(2)}));
    r = qp::render_fallback_query("t", q, source);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(r->sql.ends_with(
        " ORDER BY (SELECT p FROM u WHERE n = ? AND c = t.c) ASC, t.c DESC, t.k ASC"))
        << r->sql;
    EXPECT_EQ(r->binds, (std::vector<Value>{I(1), I(2)}));
}

// A typical search: a match limited to two columns, a plain condition, rank before votes, and a
// limit. The tests below use it to show how the same query differs between the row, count and
// joined forms.
Query search_query(std::string words) {
    Query q = Query{}
                  .filter(match("{name tags_text} : " + words))
                  .filter(P::Ne{T(""), "url"})
                  .order_by(OrderTerm::by_rank())
                  .order_by(OrderTerm::desc("votes"));
    q.limit = 300;
    return q;
}

// Ordering by rank needs the index itself in FROM, so the match moves into the join and leaves `1`
// in the WHERE clause. Its search text is then the first bind, ahead of the value for `url`.
TEST(RenderRowQuery, SearchJoinsTheFullTextIndexAsRank) {
    const auto source = qev_test_schema::make_source(true);
    auto r = qp::render_row_query("catalog.stations", search_query("jazz"), source);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->sql,
              "SELECT catalog.stations.rowid FROM catalog.stations JOIN catalog.stations_fts AS "
              "qev_rank ON qev_rank.rowid = catalog.stations.rowid AND qev_rank.stations_fts "
              "MATCH ? WHERE (1 AND catalog.stations.url <> ?) ORDER BY qev_rank.rank, "
              "catalog.stations.votes DESC, catalog.stations.rowid ASC LIMIT 300");
    EXPECT_EQ(r->binds, (std::vector<Value>{T("{name tags_text} : jazz"), T("")}));
}

TEST(RenderRowQuery, UnderARankJoinEveryOwnMatchIsTrueAndTheFirstSuppliesTheText) {
    const auto source = qev_test_schema::make_source(true);
    // Only one search text can drive the join. The first match supplies it, the second also turns
    // into `1` and binds nothing, so `first` is the only value left.
    Query q = Query{}.filter(match("first")).filter(P::Not{match("second")});
    q.order.push_back(OrderTerm::by_rank());
    auto r = qp::render_row_query("catalog.stations", q, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r->sql.find(" WHERE (1 AND NOT (1)) ORDER BY qev_rank.rank, "), std::string::npos)
        << r->sql;
    EXPECT_EQ(r->binds, (std::vector<Value>{T("first")}));

    // The rank join is the outer table's index: a relation's condition over
    // another table keeps its own full-text subquery.
    Query notes = Query{}
                      .filter(match("note words"))
                      .filter(related(RelationQuantifier::Any, "notes", "station",
                                      "catalog.stations", match("station words")))
                      .order_by(OrderTerm::by_rank());
    r = qp::render_row_query("notes", notes, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql,
              "SELECT notes.id FROM notes JOIN notes_fts AS qev_rank ON qev_rank.rowid = notes.id "
              "AND qev_rank.notes_fts MATCH ? WHERE (1 AND EXISTS (SELECT 1 FROM "
              "catalog.stations AS qev_r0 WHERE qev_r0.uuid = notes.station AND (qev_r0.rowid IN "
              "(SELECT rowid FROM catalog.stations_fts WHERE stations_fts MATCH ?)))) ORDER BY "
              "qev_rank.rank, notes.id ASC");
    // The join's text comes first, since the join stands before the WHERE clause that holds the
    // relation's subquery.
    EXPECT_EQ(r->binds, (std::vector<Value>{T("note words"), T("station words")}));
}

TEST(RenderRowQuery, Errors) {
    const std::string no_full_text = "matches()/rank() needs a #[model(fts(…))] declaration";
    struct Case {
        const char* name;
        std::string_view table;
        Query query;
        RenderError::Kind kind;
        std::string message;
    };
    // A rank term fails for two separate reasons, a query with no match and a table with no index,
    // and both report the same kind and message. An unknown table is reported as an unwired
    // relation with both names empty.
    const Case cases[] = {
        {"rank without a match", "catalog.stations",
         Query{}.filter(eq("c", I(1))).order_by(OrderTerm::by_rank()),
         RenderError::Kind::NoFullText, no_full_text},
        {"rank on a table without an index", "t",
         Query{}.filter(match("x")).order_by(OrderTerm::by_rank()), RenderError::Kind::NoFullText,
         no_full_text},
        {"unknown table", "nowhere", Query{}, RenderError::Kind::UnwiredRelation,
         "`.` is not a wired relation of this container"},
        {"fold without qev_fold", "t", Query{}.filter(P::ContainsFolded{"a", "c"}),
         RenderError::Kind::NeedsFold,
         "case-insensitive predicate needs the driver's qev_fold function"},
    };
    // Built without qev_fold for the last case; the other queries contain no folded predicate, so
    // its absence does not affect them.
    const auto source = qev_test_schema::make_source(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = qp::render_row_query(c.table, c.query, source);
        ASSERT_FALSE(r.has_value()) << r->sql;
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

// A count has no ORDER BY, so there is no rank join to carry the match, and it goes back to being
// a rowid subquery. The limit of 300 must go as well: LIMIT on a one-row count would not cap what
// is counted.
TEST(RenderCountQuery, IgnoresOrderAndLimitAndMatchesThroughTheSubquery) {
    const auto source = qev_test_schema::make_source(true);
    auto r = qp::render_count_query("t", Query{}, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql, "SELECT COUNT(*) FROM t");

    r = qp::render_count_query("catalog.stations", search_query("rock"), source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql,
              "SELECT COUNT(*) FROM catalog.stations WHERE (catalog.stations.rowid IN (SELECT "
              "rowid FROM catalog.stations_fts WHERE stations_fts MATCH ?) AND "
              "catalog.stations.url <> ?)");
    EXPECT_EQ(r->binds, (std::vector<Value>{T("{name tags_text} : rock"), T("")}));
}

// Without qev_fold the database cannot test the folded condition, so the statement returns a
// superset along with the columns needed to test each row. The limit of 5 is left out because it
// could cut off rows before that test. The rank term disappears since there is no match, and the
// always-true filter adds no conjunct.
TEST(RenderFallbackQuery, SelectsReadColumnsAndLeavesFoldedConjunctsOut) {
    const auto source = qev_test_schema::make_source(false);
    Query q = Query{}
                  .filter(P::ContainsFolded{"ÄB", "name"})
                  .filter(P{})
                  .filter(P::Gt{I(10), "votes"})
                  .order_by(OrderTerm::by_rank())
                  .order_by(OrderTerm::desc("votes"));
    q.limit = 5;
    auto r = qp::render_fallback_query("catalog.stations", q, source);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->sql,
              "SELECT catalog.stations.rowid, catalog.stations.name, catalog.stations.votes FROM "
              "catalog.stations WHERE catalog.stations.votes > ? ORDER BY catalog.stations.votes "
              "DESC, catalog.stations.rowid ASC");
    EXPECT_EQ(r->binds, (std::vector<Value>{I(10)}));
    // The key is selected first but is not listed here; `columns` names only what follows it.
    EXPECT_EQ(r->columns, (std::vector<std::string>{"name", "votes"}));

    // With the folded condition as the only one, nothing remains for a WHERE clause, yet its
    // column `c` is still selected.
    r = qp::render_fallback_query("t", Query{}.filter(P::StartsWithFolded{"a", "c"}), source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql, "SELECT t.k, t.c FROM t ORDER BY t.k ASC");

    r = qp::render_fallback_query("t", Query{}, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql, "SELECT t.k FROM t ORDER BY t.k ASC");

    // A relation beside a folded predicate is refused outright. The error has its own kind but
    // shares the message of the plain missing-fold error, so tell them apart by kind.
    r = qp::render_fallback_query(
        "catalog.stations",
        Query{}
            .filter(P::ContainsFolded{"a", "name"})
            .filter(related(RelationQuantifier::Any, "catalog.stations", "notes", "notes")),
        source);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RenderError::Kind::FoldWithRelation);
    EXPECT_EQ(r.error().message(),
              "case-insensitive predicate needs the driver's qev_fold function");
}

// A joined table goes with each row in every form of the statement, before
// the rank join, and its columns are read through its alias.
TEST(RenderStatements, AJoinedTableGoesWithEachRow) {
    const auto source = qev_test_schema::make_source(true);
    const std::string joined =
        "catalog.stations JOIN answers AS qev_join ON qev_join.station = catalog.stations.rowid";
    // The join names a table and the column in it that holds the listed table's key. Raw SQL in
    // filters and order terms has to use the alias qev_join to reach the joined columns.
    Query listed = Query{}
                       .join({"answers", "station"})
                       .filter(P::Sql{"qev_join.token = ?", {T("ro")}})
                       .filter(P::Ne{T(""), "url"})
                       .order_by(OrderTerm::by_sql("qev_join.position", {}));
    listed.limit = 300;
    auto r = qp::render_row_query("catalog.stations", listed, source);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->sql, "SELECT catalog.stations.rowid FROM " + joined +
                          " WHERE ((qev_join.token = ?) AND catalog.stations.url <> ?) ORDER BY "
                          "(qev_join.position) ASC, catalog.stations.rowid ASC LIMIT 300");
    EXPECT_EQ(r->binds, (std::vector<Value>{T("ro"), T("")}));

    r = qp::render_count_query("catalog.stations", listed, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql, "SELECT COUNT(*) FROM " + joined +
                          " WHERE ((qev_join.token = ?) AND catalog.stations.url <> ?)");

    // Works on a copy, so `listed` stays as it was. The selected columns follow the conjuncts,
    // `url` before `name`; the ones inside raw SQL are not picked up, and the limit is gone again.
    r = qp::render_fallback_query("catalog.stations",
                                  Query{listed}.filter(P::ContainsFolded{"a", "name"}), source);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql,
              "SELECT catalog.stations.rowid, catalog.stations.url, catalog.stations.name "
              "FROM " +
                  joined +
                  " WHERE (qev_join.token = ?) AND catalog.stations.url <> ? ORDER BY "
                  "(qev_join.position) ASC, catalog.stations.rowid ASC");

    // The joined table has to come before the rank join, so adding a rank order only appends to
    // the FROM clause used by the other forms.
    Query ranked = search_query("jazz").join({"answers", "station"});
    r = qp::render_row_query("catalog.stations", ranked, source);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(
        r->sql.starts_with("SELECT catalog.stations.rowid FROM " + joined +
                           " JOIN catalog.stations_fts AS qev_rank ON qev_rank.rowid = "
                           "catalog.stations.rowid AND qev_rank.stations_fts MATCH ? WHERE"))
        << r->sql;
}

// Whatever the caller puts into values, the text carries only names,
// placeholders and the LIMIT count.
TEST(RenderStatements, CallerValuesNeverEnterTheText) {
    // Contains a quote that would end a string literal, a word to search for and a run of digits.
    // It has no `?`, which keeps the placeholder count below meaningful.
    const std::string hostile = "x'); DROP TABLE t; -- 987654";
    // The predicates are chosen to pass values in by different routes: text, integer, real, blob,
    // list, key, search string and relation count. The limit of 300 is written into the text, so
    // it must not contain the digits searched for.
    Query q = Query{}
                  .filter(eq("a", T(hostile)))
                  .filter(P::Ne{I(987654), "b"})
                  .filter(P::Contains{hostile, "c"})
                  .filter(P::StartsWith{hostile, "c"})
                  .filter(P::Between{R(987654.5), Value::blob(qp::Bytes{9, 8, 7}), "d"})
                  .filter(P::In{{I(987654), T(hostile)}, "e"})
                  .filter(P::KeyIn{{987654}})
                  .filter(match(hostile))
                  .filter(P::GeoBox{"lat", "lon", 98.7654, 98.7654, 98.7654, 98.7654})
                  .filter(related(RelationQuantifier::AtLeast, "catalog.stations", "tags",
                                  "catalog.tags", P{}, 987654))
                  .filter(related(RelationQuantifier::Any, "catalog.stations", "notes", "notes",
                                  eq("text", T(hostile))))
                  .order_by(OrderTerm::by_rank());
    q.limit = 300;
    const auto source = qev_test_schema::make_source(true);
    // The list compiles only because the three functions have the same signature; a render
    // function with different parameters would need its own call.
    for (auto render : {qp::render_row_query, qp::render_count_query, qp::render_fallback_query}) {
        auto r = render("catalog.stations", q, source);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->sql.find("DROP"), std::string::npos) << r->sql;
        EXPECT_EQ(r->sql.find("9876"), std::string::npos) << r->sql;
        // Also covers values that the two searches would not recognise: one written into the text
        // instead of being bound would leave the two counts unequal.
        EXPECT_EQ(placeholder_count(r->sql), r->binds.size()) << r->sql;
    }
}

}  // namespace
