/*
 * Builds queries step by step and works out what they read. Filters narrow one predicate tree,
 * while order terms and a joined table are kept beside it; the rvalue-qualified builders consume
 * the query, so calls can be chained. `QueryPlan::make` then pairs the finished query with its
 * `QueryDeps`, found by two walks over the same tree: one gathers columns of the query's own
 * table, the other the relations it crosses.
 */
#include "qev_persistence/query.hpp"

#include <algorithm>

namespace qev_persistence {

Query& Query::filter_in_place(Predicate p) {
    // A query without a condition takes the new one as it is, which spares the tree an `And` with
    // a constant. Filtering by a, b and c gives `And(And(a, b), c)`.
    if (predicate.is_all()) {
        predicate = std::move(p);
    } else {
        predicate = Predicate::and_(std::move(predicate), std::move(p));
    }
    return *this;
}

Query Query::filter(Predicate p) && {
    filter_in_place(std::move(p));
    return std::move(*this);
}

Query Query::order_by(OrderTerm term) && {
    order.push_back(std::move(term));
    return std::move(*this);
}

// A query holds one joined table, so a second call replaces the first.
Query Query::join(JoinedTable table) && {
    joined = std::move(table);
    return std::move(*this);
}

namespace {

// Keeps first-seen order without duplicates. The views refer to names held elsewhere and must not
// outlive them.
void add_column(std::vector<std::string_view>& out, std::string_view column) {
    if (std::find(out.begin(), out.end(), column) == out.end()) out.push_back(column);
}

// Lists the predicate nodes whose one column is a member called `column`; a node type absent here
// needs its own branch in `collect_columns`.
template <class N>
constexpr bool has_single_column =
    std::is_same_v<N, Predicate::Eq> || std::is_same_v<N, Predicate::Ne> ||
    std::is_same_v<N, Predicate::Lt> || std::is_same_v<N, Predicate::Le> ||
    std::is_same_v<N, Predicate::Gt> || std::is_same_v<N, Predicate::Ge> ||
    std::is_same_v<N, Predicate::Contains> || std::is_same_v<N, Predicate::ContainsFolded> ||
    std::is_same_v<N, Predicate::StartsWith> || std::is_same_v<N, Predicate::StartsWithFolded> ||
    std::is_same_v<N, Predicate::Between> || std::is_same_v<N, Predicate::In> ||
    std::is_same_v<N, Predicate::NotIn>;

void collect_columns(const Predicate& p, std::vector<std::string_view>& out) {
    std::visit(
        [&out](const auto& n) {
            using N = std::decay_t<decltype(n)>;
            if constexpr (has_single_column<N>) {
                add_column(out, n.column);
            } else if constexpr (std::is_same_v<N, Predicate::GeoBox>) {
                add_column(out, n.lat_column);
                add_column(out, n.lon_column);
            } else if constexpr (std::is_same_v<N, Predicate::Match>) {
                for (std::string_view c : n.columns) add_column(out, c);
            } else if constexpr (std::is_same_v<N, Predicate::And> ||
                                 std::is_same_v<N, Predicate::Or>) {
                collect_columns(*n.left, out);
                collect_columns(*n.right, out);
            } else if constexpr (std::is_same_v<N, Predicate::Not>) {
                collect_columns(*n.inner, out);
            }
            // All, KeyIn, Related (another table's columns) and Sql add nothing.
        },
        p.node());
}

// Outer relations are listed before the relations nested in their conditions.
void collect_relations(const Predicate& p, std::vector<RelationUse>& out) {
    std::visit(
        [&out](const auto& n) {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, Predicate::Related>) {
                // The condition's columns belong to the related table, so they travel with the
                // relation instead of joining the query's own columns.
                out.push_back(RelationUse{predicate_columns(*n.condition), n.table, n.field,
                                          n.related_table});
                collect_relations(*n.condition, out);
            } else if constexpr (std::is_same_v<N, Predicate::And> ||
                                 std::is_same_v<N, Predicate::Or>) {
                collect_relations(*n.left, out);
                collect_relations(*n.right, out);
            } else if constexpr (std::is_same_v<N, Predicate::Not>) {
                collect_relations(*n.inner, out);
            }
        },
        p.node());
}

}  // namespace

std::vector<std::string_view> predicate_columns(const Predicate& predicate) {
    std::vector<std::string_view> out;
    collect_columns(predicate, out);
    return out;
}

QueryDeps QueryDeps::of(const Query& query) {
    QueryDeps deps;
    collect_columns(query.predicate, deps.columns);
    for (const OrderTerm& term : query.order) {
        // Rank and raw SQL terms name no column that could be tracked.
        if (!term.rank && term.sql.empty()) add_column(deps.columns, term.column);
    }
    collect_relations(query.predicate, deps.relations);
    return deps;
}

QueryPlan QueryPlan::make(Query query) {
    // Dependencies are worked out while `query` is still intact, before it moves into the plan.
    QueryDeps deps = QueryDeps::of(query);
    return QueryPlan{std::move(query), {}, std::move(deps)};
}

}  // namespace qev_persistence
