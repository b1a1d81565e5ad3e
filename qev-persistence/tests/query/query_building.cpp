// Queries are plain values: filters chain to the left, copies are deep, and
// the dependency analysis lists every column once in first-appearance order.
#include <gtest/gtest.h>

#include <array>

#include "qev_persistence/query.hpp"

namespace qp = qev_persistence;
using qp::Predicate;
using qp::Value;

namespace {

// Builds queries and predicates as plain values and inspects their structure; no statement is
// rendered or run. The tests follow a query from filter chaining and copying to the analysis that
// lists the columns and relations it reads, which a plan then stores beside its ids. The last ones
// ask whether a fold or a relation occurs anywhere in a predicate tree, and how a value of the
// wrong type is reported.
Predicate eq(std::string_view column, int64_t v) {
    return Predicate::Eq{Value::integer(v), column};
}

TEST(QueryFilter, ChainsToTheLeftInTheOrderAdded) {
    qp::Query q;
    // The filter is added to the moved query and the result is stored back, so q is valid again
    // before it is read.
    q = std::move(q).filter(eq("a", 1));
    EXPECT_EQ(q.predicate, eq("a", 1)) << "the first filter replaces All with no And around it";

    q = std::move(q).filter(eq("b", 2));
    EXPECT_EQ(q.predicate, Predicate::and_(eq("a", 1), eq("b", 2)));

    // The whole earlier condition becomes the left operand, giving ((a, b), c) and not (a, (b,
    // c)).
    q = std::move(q).filter(eq("c", 3));
    EXPECT_EQ(q.predicate, Predicate::and_(Predicate::and_(eq("a", 1), eq("b", 2)), eq("c", 3)));
}

TEST(QueryFilter, CopiesAreDeep) {
    qp::Query original =
        qp::Query{}.filter(Predicate::Not{eq("a", 1)}).order_by(qp::OrderTerm::desc("added"));
    original.limit = 10;
    qp::Query copy = original;
    ASSERT_EQ(copy, original);

    // Changes the Eq below the Not of the copy. If the copy shared that child with the original,
    // the last check would see the changed text instead of 1.
    auto& inner = std::get<Predicate::Not>(copy.predicate.node()).inner;
    std::get<Predicate::Eq>(inner->node()).value = Value::text("changed");
    EXPECT_NE(copy, original);
    EXPECT_EQ(
        std::get<Predicate::Eq>(std::get<Predicate::Not>(original.predicate.node()).inner->node())
            .value,
        Value::integer(1));
}

TEST(QueryFilter, BetweenAcceptsANullBound) {
    // The null stays in the predicate as an ordinary bound; building it does not drop or reject
    // that side.
    Predicate p = Predicate::Between{Value::null(), Value::integer(5), "votes"};
    const auto* between = p.get_if<Predicate::Between>();
    ASSERT_NE(between, nullptr);
    EXPECT_TRUE(between->low.is_null());
}

// The columns behind the Match filter below. The name was already seen in ContainsFolded, so only
// tags_text is new to the list.
constexpr std::array<std::string_view, 2> fts_columns{"name", "tags_text"};

TEST(QueryDeps, ListsEachColumnOnceInFirstAppearanceOrder) {
    qp::Query q = qp::Query{}
                      .filter(Predicate::Gt{Value::integer(1), "votes"})
                      .filter(Predicate::Or{Predicate::Lt{Value::integer(9), "votes"},
                                            Predicate::ContainsFolded{"x", "name"}})
                      .filter(Predicate::Match{"{name tags_text} : jazz", fts_columns})
                      .filter(Predicate::GeoBox{"lat", "lon", 0, 1, 2, 3})
                      .filter(Predicate::KeyIn{{1, 2}})
                      .filter(Predicate::Sql{"bitrate > ?", {Value::integer(64)}})
                      .order_by(qp::OrderTerm::desc("votes"))
                      .order_by(qp::OrderTerm::by_rank())
                      .order_by(qp::OrderTerm::asc("country"))
                      .order_by(qp::OrderTerm::by_sql("length(url)", {}));
    // Three terms read votes, yet it is listed once, at the place of the first. Raw SQL is not
    // parsed, so bitrate and url are absent, and neither the key filter nor the rank adds a
    // column.
    auto deps = qp::QueryDeps::of(q);
    EXPECT_EQ(deps.columns, (std::vector<std::string_view>{"votes", "name", "tags_text", "lat",
                                                           "lon", "country"}));
    EXPECT_TRUE(deps.relations.empty());
}

TEST(QueryDeps, NestedRelationsAreListedOuterFirst) {
    Predicate inner =
        Predicate::Related{qp::RelationQuantifier::Any, 0, "tags", "owner", "owners", eq("age", 3)};
    // The inner relation sits below an And and a Not, so the analysis has to walk the whole
    // condition to find it.
    Predicate outer =
        Predicate::Related{qp::RelationQuantifier::AtLeast,
                           2,
                           "stations",
                           "taggings",
                           "taggings",
                           Predicate::and_(eq("tag", 1), Predicate::Not{std::move(inner)})};
    qp::Query q = qp::Query{}.filter(eq("id", 1)).filter(std::move(outer));

    auto deps = qp::QueryDeps::of(q);
    EXPECT_EQ(deps.columns, (std::vector<std::string_view>{"id"}))
        << "a relation's condition reads another table";
    ASSERT_EQ(deps.relations.size(), 2u);
    // The columns of a condition are kept with their own relation: tag belongs to the outer one,
    // age to the nested one.
    EXPECT_EQ(deps.relations[0], (qp::RelationUse{{"tag"}, "stations", "taggings", "taggings"}));
    EXPECT_EQ(deps.relations[1], (qp::RelationUse{{"age"}, "tags", "owner", "owners"}));

    auto plan = qp::QueryPlan::make(q);
    // Making a plan runs the same analysis but no query, so its ids stay empty until set_ids fills
    // them.
    EXPECT_EQ(plan.deps, deps);
    EXPECT_TRUE(plan.ids.empty());
    plan.set_ids({4, 5});
    EXPECT_EQ(plan.ids, (std::vector<uint64_t>{4, 5}));
}

TEST(PredicateTests, FoldAndRelationReachability) {
    Predicate folded = Predicate::StartsWithFolded{"ab", "name"};
    // Has its fold only inside the relation's condition, to show that the fold search goes into
    // relations too.
    Predicate related_with_fold =
        Predicate::Related{qp::RelationQuantifier::Any, 0, "t", "f", "r", folded};
    struct Case {
        const char* name;
        Predicate p;
        bool fold;
        bool relation;
    };
    Case cases[] = {
        {"all", Predicate{}, false, false},
        {"plain", eq("a", 1), false, false},
        {"folded under not", Predicate::Not{folded}, true, false},
        {"folded right of or", Predicate::Or{eq("a", 1), Predicate::ContainsFolded{"x", "b"}}, true,
         false},
        {"fold inside relation", Predicate::and_(eq("a", 1), related_with_fold), true, true},
        {"relation without fold",
         Predicate::Not{Predicate::Related{qp::RelationQuantifier::Empty, 0, "t", "f", "r", {}}},
         false, true},
        {"sql is opaque", Predicate::Sql{"lower(name) = ?", {}}, false, false},
    };
    // The last case pins that raw SQL is not searched: lower(name) in its text does not count as a
    // fold.
    for (const Case& c : cases) {
        EXPECT_EQ(qp::needs_fold(c.p), c.fold) << c.name;
        EXPECT_EQ(qp::has_relation(c.p), c.relation) << c.name;
    }
}

TEST(ValueExpectBlob, FailsWithDecodeAndTheValuesDebugForm) {
    auto bad = Value::text("ab\"c").expect_blob();
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, qp::DbErrorKind::Decode);
    // The message uses the debug form, which escapes the quote: the text ab"c is shown as
    // Text("ab\"c").
    EXPECT_EQ(bad.error().display(), "Decode: expected BLOB, found Text(\"ab\\\"c\")");

    const uint8_t bytes[] = {1, 255};
    auto good = Value::blob(bytes).expect_blob();
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, (qp::Bytes{1, 255}));
}

}  // namespace
