// In-memory evaluation: three-valued results per variant, value equality
// against value order, and membership in sorted value lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "qev_persistence/query/evaluate.hpp"

namespace qp = qev_persistence;
using qp::Predicate;
using qp::Truth;
using qp::Value;
using P = Predicate;

namespace {

// Evaluates predicates against rows held in memory and compares values directly, with no database
// involved. Short helpers build the values, and a table of cases pairs a predicate and a row with
// the expected truth; one loop runs them all through eval. The second test checks the order that
// the comparisons rest on, using one ascending list across all value classes. Equality looks at
// the variant as well as the payload, while order compares integers and reals by number, and many
// cases exist to keep these two apart.
Value I(int64_t v) {
    return Value::integer(v);
}
Value T(std::string v) {
    return Value::text(std::move(v));
}
Value R(double v) {
    return Value::real(v);
}
Value B(qp::Bytes v) {
    return Value::blob(std::move(v));
}
const Value N = Value::null();

using Row = std::map<std::string, Value, std::less<>>;

// The lookup hands out a pointer into row, or nullptr when the column is absent, which the
// evaluator treats like NULL. The key matters only to KeyIn. Row's transparent comparator lets
// find take the string_view without building a string.
Truth eval(const P& p, const Row& row, uint64_t key = 1) {
    return qp::evaluate(p, key, [&](std::string_view column) -> const Value* {
        auto it = row.find(column);
        return it == row.end() ? nullptr : &it->second;
    });
}

// Turns a result into a word so that a failed case prints readable names instead of enum numbers.
const char* name(Truth t) {
    switch (t) {
        case Truth::True:
            return "True";
        case Truth::False:
            return "False";
        case Truth::Indeterminate:
            return "Indeterminate";
    }
    return "?";
}

struct EvalCase {
    const char* name;
    P predicate;
    Row row;
    Truth expected;
};

TEST(Evaluate, EachVariantWithThreeValuedLogic) {
    constexpr std::array<std::string_view, 1> cols{"name"};
    const P eq_a = P::Eq{T("a"), "c"};
    const P always = P{};
    const P unknown = P::Eq{T("a"), "missing"};
    // False only together with the row zero, whose column holds "b". On an empty row it would be
    // indeterminate, just like unknown.
    const P never = P::Eq{T("a"), "zero"};
    const Row zero{{"zero", T("b")}};
    std::vector<EvalCase> cases;
    auto add = [&](EvalCase c) { cases.push_back(std::move(c)); };

    add({"eq on NULL is indeterminate", eq_a, {{"c", N}}, Truth::Indeterminate});
    add({"so is its not", P::Not{eq_a}, {{"c", N}}, Truth::Indeterminate});
    add({"a missing column counts as NULL", eq_a, {}, Truth::Indeterminate});
    // A null operand turns Eq and Ne into a NULL test, so the answer is True or False even when
    // the column is NULL.
    add({"eq null on NULL", P::Eq{N, "c"}, {{"c", N}}, Truth::True});
    add({"eq null on a value", P::Eq{N, "c"}, {{"c", I(0)}}, Truth::False});
    add({"ne null on NULL", P::Ne{N, "c"}, {}, Truth::False});
    add({"ne null on a value", P::Ne{N, "c"}, {{"c", T("")}}, Truth::True});
    add({"eq same text", eq_a, {{"c", T("a")}}, Truth::True});
    add({"eq never mixes int and real", P::Eq{I(1), "c"}, {{"c", R(1.0)}}, Truth::False});
    add({"ne int against real", P::Ne{I(1), "c"}, {{"c", R(1.0)}}, Truth::True});
    // NaN is not equal to itself here, although value order gives it a fixed place.
    add({"eq nan", P::Eq{R(NAN), "c"}, {{"c", R(NAN)}}, Truth::False});
    add({"eq blob", P::Eq{B({1, 2}), "c"}, {{"c", B({1, 2})}}, Truth::True});
    // The operand is the right-hand side: this asks whether c < 5, and 4.5 is.
    add({"lt int 5 on real 4.5", P::Lt{I(5), "c"}, {{"c", R(4.5)}}, Truth::True});
    // Text sorts after every number, so even an empty text is not below 5.
    add({"lt int 5 on any text", P::Lt{I(5), "c"}, {{"c", T("")}}, Truth::False});
    add({"lt on NULL", P::Lt{I(5), "c"}, {{"c", N}}, Truth::Indeterminate});
    add({"le equal", P::Le{I(5), "c"}, {{"c", R(5.0)}}, Truth::True});
    // A null operand takes its place at the bottom of the value order, so -9 is above it. Only
    // NULL in the column makes a comparison indeterminate.
    add({"gt null operand", P::Gt{N, "c"}, {{"c", I(-9)}}, Truth::True});
    add({"ge text bytes", P::Ge{T("ab"), "c"}, {{"c", T("a")}}, Truth::False});
    add({"gt blob over text", P::Gt{T("zzz"), "c"}, {{"c", B({})}}, Truth::True});
    // Both numbers round to the same double, so comparing through doubles would call them equal
    // and give False.
    add({"big ints compare exactly",
         P::Lt{I(INT64_MAX), "c"},
         {{"c", I(INT64_MAX - 1)}},
         Truth::True});
    add({"-0 sorts before +0", P::Lt{R(0.0), "c"}, {{"c", R(-0.0)}}, Truth::True});
    // Bounds are inclusive, and real 3.0 meets integer 3 by value.
    add({"between inside", P::Between{I(1), I(3), "c"}, {{"c", R(3.0)}}, Truth::True});
    add({"between below", P::Between{I(1), I(3), "c"}, {{"c", I(0)}}, Truth::False});
    add({"between above", P::Between{I(1), I(3), "c"}, {{"c", I(4)}}, Truth::False});
    add({"between null low", P::Between{N, I(3), "c"}, {{"c", I(-100)}}, Truth::True});
    add({"between on NULL", P::Between{I(1), I(3), "c"}, {}, Truth::Indeterminate});
    add({"in", P::In{{I(1), R(2.0), T("x")}, "c"}, {{"c", R(2.0)}}, Truth::True});
    add({"in needs the same variant", P::In{{R(1.0)}, "c"}, {{"c", I(1)}}, Truth::False});
    // Integer 1 and real 1.0 tie in the sorted list, so a search may land on the wrong one; it has
    // to look through the tied values for the same variant.
    add({"in finds the same variant among equal-order values",
         P::In{{I(1), R(1.0)}, "c"},
         {{"c", R(1.0)}},
         Truth::True});
    add({"in on NULL", P::In{{I(1)}, "c"}, {{"c", N}}, Truth::Indeterminate});
    add({"not in", P::NotIn{{I(1), I(2)}, "c"}, {{"c", I(3)}}, Truth::True});
    add({"not in member", P::NotIn{{I(1), I(2)}, "c"}, {{"c", I(2)}}, Truth::False});
    // Tests the row key, which eval defaults to 1; the row itself can be empty.
    add({"key in", P::KeyIn{{1, 5, 9}}, {}, Truth::True});
    add({"key in empty", P::KeyIn{{}}, {}, Truth::False});
    add({"contains", P::Contains{"b", "c"}, {{"c", T("abc")}}, Truth::True});
    add({"contains empty needle", P::Contains{"", "c"}, {{"c", T("")}}, Truth::True});
    // A value that is not text makes a text search indeterminate rather than false, so a Not
    // around it would not become true.
    add({"contains on int", P::Contains{"1", "c"}, {{"c", I(1)}}, Truth::Indeterminate});
    add({"contains is case-sensitive", P::Contains{"B", "c"}, {{"c", T("abc")}}, Truth::False});
    // Folding covers letters beyond ASCII: the needle becomes "äb", which occurs in "xäby".
    add({"contains folded", P::ContainsFolded{"ÄB", "c"}, {{"c", T("xäby")}}, Truth::True});
    add({"contains folded, absent",
         P::ContainsFolded{"ÄC", "c"},
         {{"c", T("xäby")}},
         Truth::False});
    add({"contains folded on blob",
         P::ContainsFolded{"a", "c"},
         {{"c", B({97})}},
         Truth::Indeterminate});
    add({"starts with", P::StartsWith{"ab", "c"}, {{"c", T("abc")}}, Truth::True});
    add({"starts with is case-sensitive",
         P::StartsWith{"AB", "c"},
         {{"c", T("abc")}},
         Truth::False});
    add({"starts with folded", P::StartsWithFolded{"ΣΑ", "c"}, {{"c", T("σαλάτα")}}, Truth::True});
    // A longitude of 5.0 lies on the upper edge and still counts as inside.
    add({"geo inside, int latitude",
         P::GeoBox{"lat", "lon", 10, 20, 0, 5},
         {{"lat", I(12)}, {"lon", R(5.0)}},
         Truth::True});
    // A coordinate of the wrong type fails the box outright, whereas a missing one, as in the next
    // case, leaves the answer open.
    add({"geo text latitude is false",
         P::GeoBox{"lat", "lon", 10, 20, 0, 5},
         {{"lat", T("12")}, {"lon", R(1.0)}},
         Truth::False});
    add({"geo NULL longitude",
         P::GeoBox{"lat", "lon", 10, 20, 0, 5},
         {{"lat", I(12)}},
         Truth::Indeterminate});
    add({"geo nan fails",
         P::GeoBox{"lat", "lon", 10, 20, 0, 5},
         {{"lat", R(NAN)}, {"lon", R(1.0)}},
         Truth::False});
    // Sql, Match and Related cannot be decided from a row alone. They count as true whatever their
    // content, even for the SQL text "0".
    add({"unjudgeable nodes count as true",
         P::and_(P::and_(P::Sql{"0", {}}, P::Match{"x", cols}), P::Related{}),
         {},
         Truth::True});
    add({"not of an unjudgeable node is false", P::Not{P::Sql{"1", {}}}, {}, Truth::False});
    add({"or of indeterminate and true", P::Or{unknown, always}, {}, Truth::True});
    add({"or of indeterminate and false", P::Or{unknown, never}, zero, Truth::Indeterminate});
    // False decides an And whatever the other side is, just as True decides an Or two cases above.
    add({"and of indeterminate and false", P::and_(unknown, never), zero, Truth::False});
    add({"and of indeterminate and true", P::and_(always, unknown), {}, Truth::Indeterminate});

    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(name(eval(c.predicate, c.row)), name(c.expected));
    }
}

TEST(ValueOrder, ClassesThenPayloads) {
    // The sign of a NaN decides its place: the negated one sorts below minus infinity, the plain
    // one above plus infinity.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ascending; neighbours compare less.
    const std::vector<Value> ascending{
        N,       R(-nan), R(-INFINITY), I(INT64_MIN), R(-1.5),   R(-0.0), R(0.0),
        I(1),    R(1.5),  I(INT64_MAX), R(INFINITY),  R(nan),    T(""),   T("a"),
        T("ab"), T("b"),  B({}),        B({0}),       B({0, 1}), B({1}),
    };
    // Compares neighbours in both directions, so an order that answers "less" both ways fails.
    // Writing i + 1 on the left avoids unsigned wrap-around.
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(ascending[i].debug() + " < " + ascending[i + 1].debug());
        EXPECT_TRUE(qp::value_order(ascending[i], ascending[i + 1]) < 0);
        EXPECT_TRUE(qp::value_order(ascending[i + 1], ascending[i]) > 0);
    }
    // Order and equality part ways here: 2 and 2.0 tie when sorted but are different values.
    EXPECT_TRUE(qp::value_order(I(2), R(2.0)) == 0);
    EXPECT_FALSE(qp::values_equal(I(2), R(2.0)));
    EXPECT_TRUE(qp::value_order(N, N) == 0);
}

}  // namespace
