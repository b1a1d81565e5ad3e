/*
 * Turns a query into SQL text with `?` placeholders and the list of values for them. The entry
 * points at the end look up the key column and assemble the FROM, WHERE and ORDER BY parts, with
 * `render_predicate` walking the condition tree and calling itself for nested conditions. Values
 * go into one `binds` list that must follow the order of the placeholders in the finished text, so
 * parts that hold placeholders are rendered in the order they appear there. Subquery aliases are
 * numbered by one counter per statement. What cannot be rendered comes back as a `RenderError`.
 */
#include "qev_persistence/query/render.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qev_model/key_values.hpp"
#include "qev_persistence/fold.hpp"

namespace qev_persistence {

namespace {

using P = Predicate;
using Rendered = std::expected<std::string, RenderError>;

// The part of a possibly schema-qualified name after its last ".": the name
// under which a full-text table's own column is addressed in MATCH.
std::string_view unqualified(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Characters as SQLite's substr() counts them in TEXT: a lead byte of 0xC0 or
// above takes the continuation bytes after it, any other byte stands alone.
// For valid UTF-8 this is the number of scalar values; for anything else it
// still matches the substr() the statement compares with.
int64_t character_count(std::string_view text) {
    // The loop header counts one per pass, even after `continue`, and the inner loop swallows
    // continuation bytes. The three bytes of `aé` therefore count as 2, and a stray continuation
    // byte counts as one.
    int64_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        if (static_cast<unsigned char>(text[i++]) < 0xC0) continue;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return count;
}

// A count of 3 gives `?, ?, ?`. Zero gives an empty string, so callers deal with empty lists
// before they get here.
std::string placeholders(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

// The first `Match` of a predicate, trying `left` before `right` and passing
// through `Not`; relation conditions are another table's and are not searched.
const P::Match* first_match(const Predicate& predicate) {
    if (const auto* m = predicate.get_if<P::Match>()) return m;
    if (const auto* n = predicate.get_if<P::Not>()) return first_match(*n->inner);
    const Predicate* left = nullptr;
    const Predicate* right = nullptr;
    if (const auto* a = predicate.get_if<P::And>()) {
        left = &*a->left;
        right = &*a->right;
    } else if (const auto* o = predicate.get_if<P::Or>()) {
        left = &*o->left;
        right = &*o->right;
    } else {
        return nullptr;
    }
    const P::Match* found = first_match(*left);
    return found != nullptr ? found : first_match(*right);
}

// The top-level conjuncts: an `And` contributes those of its left side, then
// those of its right side.
void split_conjuncts(const Predicate& predicate, std::vector<const Predicate*>& out) {
    // `(a AND b) AND c` yields a, b and c. An `Or` or `Not` stays whole, because its parts cannot
    // be required separately.
    if (const auto* a = predicate.get_if<P::And>()) {
        split_conjuncts(*a->left, out);
        split_conjuncts(*a->right, out);
    } else {
        out.push_back(&predicate);
    }
}

std::expected<std::string, RenderError> require_key_column(const RecordSource& source,
                                                           std::string_view table) {
    std::optional<std::string> key = source.key_column(table);
    // No relation is involved at this point, so the error carries empty names.
    if (!key) return std::unexpected(RenderError::unwired_relation({}, {}));
    return std::move(*key);
}

// Renders a relation condition as a subquery correlated with the outer row through `alias`. The
// edge's shape decides the FROM part and the correlation, the quantifier decides the form around
// them. Neither the FROM part nor the correlation holds a placeholder, so the condition's values
// can be appended as they come.
Rendered render_related(const P::Related& n, std::string_view alias, const RenderContext& context,
                        std::vector<Value>& binds, uint64_t& counter) {
    std::optional<RelationEdge> edge = context.source.relation(n.table, n.field);
    if (!edge) {
        return std::unexpected(
            RenderError::unwired_relation(std::string(n.table), std::string(n.field)));
    }
    // Taking numbers from the shared counter keeps nested and sibling subqueries apart. A
    // link-table relation takes two: `qev_r0` and `qev_j1`, after which a relation nested in its
    // condition becomes `qev_r2`.
    const std::string relation_alias = fmt::format("qev_r{}", counter++);

    std::string from;
    std::string correlation;
    std::string condition_key;
    if (const auto* f = std::get_if<RelationEdge::Forward>(&edge->shape)) {
        from = fmt::format("{} AS {}", n.related_table, relation_alias);
        // The outer row holds the link and the related row is the one it refers to; the backward
        // shape below turns this around.
        correlation = fmt::format("{}.{} = {}.{}", relation_alias, f->referenced, alias, f->link);
        condition_key = f->related_key;
    } else if (const auto* b = std::get_if<RelationEdge::Backward>(&edge->shape)) {
        from = fmt::format("{} AS {}", n.related_table, relation_alias);
        correlation = fmt::format("{}.{} = {}.{}", relation_alias, b->link, alias, b->referenced);
        // The edge names no key of the related rows; the catalog knows it. The
        // link column stands in only for a table the catalog does not list.
        condition_key = context.source.key_column(n.related_table).value_or(b->link);
    } else {
        const auto& l = std::get<RelationEdge::LinkTable>(edge->shape);
        const std::string link_alias = fmt::format("qev_j{}", counter++);
        from =
            fmt::format("{0} AS {1} JOIN {2} AS {3} ON {3}.{4} = {1}.{5}", l.link_table, link_alias,
                        n.related_table, relation_alias, l.target_column, l.target_link);
        // Only the link table is tied to the outer row; the related rows follow from the JOIN
        // above.
        correlation = fmt::format("{}.{} = {}.{}", link_alias, l.owner_link, alias, l.owner_column);
        condition_key = l.target_column;
    }

    switch (n.quantifier) {
        case RelationQuantifier::Any:
        case RelationQuantifier::Every:
        case RelationQuantifier::NoneOf: {
            // The condition is over the related table, whose full-text index
            // the statement never joins: its `Match` nodes are real subqueries.
            const RenderContext inner{context.source, false};
            // The related table, its alias and its key replace the outer ones for the nested
            // condition, while the binds and the counter carry on.
            Rendered condition = render_predicate(*n.condition, n.related_table, relation_alias,
                                                  condition_key, inner, binds, counter);
            if (!condition) return condition;
            // `Every` looks for a counterexample. `IS NOT TRUE` lets a NULL result count as one,
            // where a plain NOT would stay NULL and miss it. With no related rows there is no
            // counterexample, so `Every` holds, as `NoneOf` does.
            const char* form = n.quantifier == RelationQuantifier::Any
                                   ? "EXISTS (SELECT 1 FROM {} WHERE {} AND ({}))"
                               : n.quantifier == RelationQuantifier::Every
                                   ? "NOT EXISTS (SELECT 1 FROM {} WHERE {} AND ({}) IS NOT TRUE)"
                                   : "NOT EXISTS (SELECT 1 FROM {} WHERE {} AND ({}))";
            // The format string is chosen at run time, so fmt's compile-time check has to be
            // bypassed with `fmt::runtime`.
            return fmt::format(fmt::runtime(form), from, correlation, *condition);
        }
        case RelationQuantifier::Empty:
            return fmt::format("NOT EXISTS (SELECT 1 FROM {} WHERE {})", from, correlation);
        case RelationQuantifier::AtLeast:
        default:
            // The subquery's text holds no placeholder, so the count is the single value here. A
            // count of 2 keeps rows with two or more related rows.
            binds.push_back(Value::integer(n.count));
            return fmt::format("(SELECT COUNT(*) FROM {} WHERE {}) >= ?", from, correlation);
    }
}

// Compares the two columns with the box directly and, where an R-tree exists, narrows the keys
// through it first.
Rendered render_geo_box(const P::GeoBox& n, std::string_view table, std::string_view alias,
                        std::string_view key_column, const RenderContext& context,
                        std::vector<Value>& binds) {
    auto bind_box = [&] {
        binds.push_back(Value::real(n.min_lat));
        binds.push_back(Value::real(n.max_lat));
        binds.push_back(Value::real(n.min_lon));
        binds.push_back(Value::real(n.max_lon));
    };
    bind_box();
    std::string box = fmt::format("({0}.{1} BETWEEN ? AND ? AND {0}.{2} BETWEEN ? AND ?)", alias,
                                  n.lat_column, n.lon_column);
    // SQLite's R-tree keeps coordinates as 32-bit floats rounded outwards, so it can return rows
    // just outside the box. The exact comparison therefore stays in the condition even when the
    // index is used.
    std::optional<std::string> rtree = context.source.geo_index(table, n.lat_column, n.lon_column);
    if (!rtree) return box;
    // The R-tree placeholders come first in the text; they take the same four
    // values in the same order as the box's.
    bind_box();
    // Two ranges overlap when each one's maximum reaches the other's minimum. Hence the index's
    // `max_lat` is compared with the box's smallest latitude and its `min_lat` with the largest,
    // which fits the order of the bound values.
    return fmt::format(
        "({0}.{1} IN (SELECT {1} FROM {2} WHERE max_lat >= ? AND min_lat <= ? AND max_lon >= ? "
        "AND min_lon <= ?) AND {3})",
        alias, key_column, *rtree, box);
}

// The ORDER BY clause; a SQL term's values are appended to `binds`, which
// the clause's text follows.
std::string order_clause(std::string_view table, std::string_view key_column,
                         const std::vector<OrderTerm>& order, bool with_rank,
                         std::vector<Value>& binds) {
    std::string out = " ORDER BY ";
    for (const OrderTerm& term : order) {
        if (term.rank) {
            // Without the rank join there is no `qev_rank` in the FROM clause to refer to, so the
            // term is left out.
            if (!with_rank) continue;
            out += "qev_rank.rank";
        } else if (!term.sql.empty()) {
            out += fmt::format("({}) ASC", term.sql);
            binds.insert(binds.end(), term.params.begin(), term.params.end());
        } else {
            out += fmt::format("{}.{} {}", table, term.column, term.ascending ? "ASC" : "DESC");
        }
        out += ", ";
    }
    out += fmt::format("{}.{} ASC", table, key_column);
    return out;
}

// The FROM clause's tables: the query's own, and the table it joins.
std::string joined_from(std::string_view table, std::string_view key_column, const Query& query) {
    // The join is an inner one: a row without a partner drops out, and a row with several partners
    // appears once for each.
    if (!query.joined) return std::string(table);
    return fmt::format("{0} JOIN {1} AS qev_join ON qev_join.{2} = {0}.{3}", table,
                       query.joined->table, query.joined->column, key_column);
}

}  // namespace

std::string RenderError::message() const {
    switch (kind) {
        case Kind::NeedsFold:
        case Kind::FoldWithRelation:
            return "case-insensitive predicate needs the driver's qev_fold function";
        case Kind::UnwiredRelation:
            return fmt::format("`{}.{}` is not a wired relation of this container", table, field);
        case Kind::NoFullText:
            return "matches()/rank() needs a #[model(fts(…))] declaration";
    }
    // Reached only for a value outside the enumerators; the switch has no default.
    return {};
}

// Returns a boolean SQL expression for one node and appends its values to `binds` in the order of
// its placeholders. Columns are qualified with `alias`, which differs from `table` inside a
// relation subquery; `table` itself serves catalog lookups. After an error `binds` may already
// hold some values, so the callers here discard the whole statement.
Rendered render_predicate(const Predicate& predicate, std::string_view table,
                          std::string_view alias, std::string_view key_column,
                          const RenderContext& context, std::vector<Value>& binds,
                          uint64_t& alias_counter) {
    auto recurse = [&](const Predicate& child) {
        return render_predicate(child, table, alias, key_column, context, binds, alias_counter);
    };
    auto compare = [&](const char* op, std::string_view column, const Value& value) -> Rendered {
        binds.push_back(value);
        return fmt::format("{}.{} {} ?", alias, column, op);
    };
    // The left side is rendered first because its placeholders come first in the text. The
    // parentheses keep the grouping when an OR ends up inside an AND.
    auto binary = [&](const char* op, const Predicate& left, const Predicate& right) -> Rendered {
        Rendered l = recurse(left);
        if (!l) return l;
        Rendered r = recurse(right);
        if (!r) return r;
        return fmt::format("({} {} {})", *l, op, *r);
    };

    return std::visit(
        [&](const auto& n) -> Rendered {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, P::All>) {
                // The exact text `1` is also a signal: the query builders compare with it to leave
                // the condition out.
                return std::string("1");
            } else if constexpr (std::is_same_v<N, P::Eq>) {
                // In SQL `= NULL` is never true, so a null value needs its own test. It binds
                // nothing, because the text has no placeholder.
                if (n.value.is_null()) return fmt::format("{}.{} IS NULL", alias, n.column);
                return compare("=", n.column, n.value);
            } else if constexpr (std::is_same_v<N, P::Ne>) {
                if (n.value.is_null()) return fmt::format("{}.{} IS NOT NULL", alias, n.column);
                // A row whose column is NULL does not satisfy `<>`, so it is not returned for a
                // non-null value.
                return compare("<>", n.column, n.value);
            } else if constexpr (std::is_same_v<N, P::Lt>) {
                return compare("<", n.column, n.value);
            } else if constexpr (std::is_same_v<N, P::Le>) {
                return compare("<=", n.column, n.value);
            } else if constexpr (std::is_same_v<N, P::Gt>) {
                return compare(">", n.column, n.value);
            } else if constexpr (std::is_same_v<N, P::Ge>) {
                return compare(">=", n.column, n.value);
            } else if constexpr (std::is_same_v<N, P::Contains>) {
                // `instr` takes the needle literally, so `%` and `_` need no escaping as they
                // would with LIKE, and letter case matters.
                binds.push_back(Value::text(n.needle));
                return fmt::format("instr({}.{}, ?) > 0", alias, n.column);
            } else if constexpr (std::is_same_v<N, P::ContainsFolded>) {
                // This error is what sends `LiveQuery::run` to the fallback query. With the
                // function present, the needle is folded here and the column by SQLite.
                if (!context.source.has_fold()) return std::unexpected(RenderError::needs_fold());
                binds.push_back(Value::text(fold_text(n.needle)));
                return fmt::format("instr(qev_fold({}.{}), ?) > 0", alias, n.column);
            } else if constexpr (std::is_same_v<N, P::StartsWith>) {
                // The length placeholder comes before the prefix in the text, so it is bound
                // first. It counts characters, not bytes: `été` has five bytes but binds 3.
                binds.push_back(Value::integer(character_count(n.prefix)));
                binds.push_back(Value::text(n.prefix));
                return fmt::format("substr({}.{}, 1, ?) = ?", alias, n.column);
            } else if constexpr (std::is_same_v<N, P::StartsWithFolded>) {
                if (!context.source.has_fold()) return std::unexpected(RenderError::needs_fold());
                // Folding can change the length, so the count is taken from the folded prefix,
                // which is compared with the folded column.
                std::string folded = fold_text(n.prefix);
                binds.push_back(Value::integer(character_count(folded)));
                binds.push_back(Value::text(std::move(folded)));
                return fmt::format("substr(qev_fold({}.{}), 1, ?) = ?", alias, n.column);
            } else if constexpr (std::is_same_v<N, P::Between>) {
                binds.push_back(n.low);
                binds.push_back(n.high);
                return fmt::format("{}.{} BETWEEN ? AND ?", alias, n.column);
            } else if constexpr (std::is_same_v<N, P::In> || std::is_same_v<N, P::NotIn>) {
                constexpr bool negated = std::is_same_v<N, P::NotIn>;
                // No value is in an empty list, so `In` becomes false. `NotIn` still requires a
                // non-null column, because a non-empty NOT IN also rejects NULL; without this,
                // emptying the list would let NULL rows in.
                if (n.values.empty()) {
                    if (negated) return fmt::format("{}.{} IS NOT NULL", alias, n.column);
                    return std::string("0");
                }
                binds.insert(binds.end(), n.values.begin(), n.values.end());
                return fmt::format("{}.{} {}IN ({})", alias, n.column, negated ? "NOT " : "",
                                   placeholders(n.values.size()));
            } else if constexpr (std::is_same_v<N, P::KeyIn>) {
                // An empty key set matches nothing, and the constant avoids an empty parenthesis
                // in the SQL.
                if (n.keys.empty()) return std::string("0");
                for (uint64_t key : n.keys) binds.push_back(qev_model::record_key_to_value(key));
                return fmt::format("{}.{} IN ({})", alias, key_column, placeholders(n.keys.size()));
            } else if constexpr (std::is_same_v<N, P::Related>) {
                return render_related(n, alias, context, binds, alias_counter);
            } else if constexpr (std::is_same_v<N, P::And>) {
                return binary("AND", *n.left, *n.right);
            } else if constexpr (std::is_same_v<N, P::Or>) {
                return binary("OR", *n.left, *n.right);
            } else if constexpr (std::is_same_v<N, P::Not>) {
                Rendered inner = recurse(*n.inner);
                if (!inner) return inner;
                // Three-valued logic applies: where the inner condition is NULL, its negation is
                // NULL too and the row stays out.
                return fmt::format("NOT ({})", *inner);
            } else if constexpr (std::is_same_v<N, P::Sql>) {
                // The fragment's own placeholders have to match `params` in number and order; the
                // parentheses keep an OR in it from spilling into its surroundings.
                binds.insert(binds.end(), n.params.begin(), n.params.end());
                return fmt::format("({})", n.sql);
            } else if constexpr (std::is_same_v<N, P::Match>) {
                // With the rank join in place the MATCH stands in the FROM clause and its text is
                // already bound, so nothing is written or bound here.
                if (context.rank_join) return std::string("1");
                std::optional<std::string> fts = context.source.fts_table(table);
                if (!fts) return std::unexpected(RenderError::no_full_text());
                binds.push_back(Value::text(n.query));
                return fmt::format("{}.{} IN (SELECT rowid FROM {} WHERE {} MATCH ?)", alias,
                                   key_column, *fts, unqualified(*fts));
            } else {
                // A new predicate type without a branch above fails to compile here instead of
                // being rendered as a box.
                static_assert(std::is_same_v<N, P::GeoBox>);
                return render_geo_box(n, table, alias, key_column, context, binds);
            }
        },
        predicate.node());
}

std::expected<RenderedQuery, RenderError> render_row_query(std::string_view table,
                                                           const Query& query,
                                                           const RecordSource& source) {
    auto key = require_key_column(source, table);
    if (!key) return std::unexpected(key.error());

    RenderedQuery out;
    std::string from = joined_from(table, *key, query);
    bool rank_join = false;
    // The first rank term adds the full-text join and ends the loop, since further rank terms can
    // read the same `qev_rank`.
    for (const OrderTerm& term : query.order) {
        if (!term.rank) continue;
        std::optional<std::string> fts = source.fts_table(table);
        if (!fts) return std::unexpected(RenderError::no_full_text());
        const P::Match* match = first_match(query.predicate);
        // Rank is the score of a search, so ordering by it needs a `Match` in the predicate to
        // supply the search text.
        if (match == nullptr) return std::unexpected(RenderError::no_full_text());
        // The FROM clause precedes WHERE, so this value has to be bound before the predicate is
        // rendered.
        out.binds.push_back(Value::text(match->query));
        from = fmt::format(
            "{4} JOIN {1} AS qev_rank ON qev_rank.rowid = {0}.{2} AND qev_rank.{3} "
            "MATCH ?",
            table, *fts, *key, unqualified(*fts), from);
        rank_join = true;
        break;
    }

    const RenderContext context{source, rank_join};
    uint64_t counter = 0;
    // At the top level the table is not renamed, so its own name doubles as the alias.
    auto where = render_predicate(query.predicate, table, table, *key, context, out.binds, counter);
    if (!where) return std::unexpected(where.error());

    out.sql = fmt::format("SELECT {}.{} FROM {}", table, *key, from);
    if (*where != "1") out.sql += fmt::format(" WHERE {}", *where);
    out.sql += order_clause(table, *key, query.order, true, out.binds);
    // The limit is written as a number and not bound, so `binds` ends with the values of the ORDER
    // BY terms.
    if (query.limit) out.sql += fmt::format(" LIMIT {}", *query.limit);
    return out;
}

// Counts what the predicate matches: order and limit are not applied. As there is no rank join, a
// `Match` is rendered as a subquery.
std::expected<RenderedQuery, RenderError> render_count_query(std::string_view table,
                                                             const Query& query,
                                                             const RecordSource& source) {
    auto key = require_key_column(source, table);
    if (!key) return std::unexpected(key.error());

    RenderedQuery out;
    const RenderContext context{source, false};
    uint64_t counter = 0;
    auto where = render_predicate(query.predicate, table, table, *key, context, out.binds, counter);
    if (!where) return std::unexpected(where.error());

    out.sql = fmt::format("SELECT COUNT(*) FROM {}", joined_from(table, *key, query));
    if (*where != "1") out.sql += fmt::format(" WHERE {}", *where);
    return out;
}

// Builds a wider query for when the fold function is missing: conditions that need it are dropped,
// and the caller checks the returned rows in memory.
std::expected<RenderedQuery, RenderError> render_fallback_query(std::string_view table,
                                                                const Query& query,
                                                                const RecordSource& source) {
    // The rows carry columns of this table alone, so the in-memory check could not evaluate a
    // relation condition.
    if (has_relation(query.predicate) && needs_fold(query.predicate)) {
        return std::unexpected(RenderError::fold_with_relation());
    }
    auto key = require_key_column(source, table);
    if (!key) return std::unexpected(key.error());

    std::vector<const Predicate*> conjuncts;
    // Dropping one side of an AND can only add rows, which the later check removes. With a folded
    // title search AND done = 0, the SQL keeps done = 0; a folded search inside an OR takes the
    // whole OR with it.
    split_conjuncts(query.predicate, conjuncts);

    RenderedQuery out;
    const RenderContext context{source, false};
    uint64_t counter = 0;
    std::vector<std::string> kept;
    for (const Predicate* conjunct : conjuncts) {
        // Left to the in-memory evaluation, which re-checks the whole predicate.
        if (needs_fold(*conjunct)) continue;
        auto text = render_predicate(*conjunct, table, table, *key, context, out.binds, counter);
        if (!text) return std::unexpected(text.error());
        if (*text != "1") kept.push_back(std::move(*text));
    }

    // The key comes first and the columns follow in the order of `out.columns`, which tells the
    // reader where each value sits. The order terms' columns are fetched along with the
    // predicate's.
    std::string select = fmt::format("{}.{}", table, *key);
    for (std::string_view column : QueryDeps::of(query).columns) {
        select += fmt::format(", {}.{}", table, column);
        out.columns.emplace_back(column);
    }
    out.sql = fmt::format("SELECT {} FROM {}", select, joined_from(table, *key, query));
    // Joining with a bare AND is sound because an `Or` arrives in its own parentheses.
    if (!kept.empty()) out.sql += fmt::format(" WHERE {}", fmt::join(kept, " AND "));
    // There is no rank join here, so rank terms are skipped. The limit is left to the caller,
    // because cutting before the in-memory check could lose rows that pass it.
    out.sql += order_clause(table, *key, query.order, false, out.binds);
    return out;
}

}  // namespace qev_persistence
