// The query model: a `Query` over one model table (the table is given by the
// record type the query is handed to), its order terms, and the analysis of
// which columns and relations a query reads. Everything here is a plain value
// built by moving it through builder operations and copied deeply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev_persistence/predicate.hpp"
#include "qev_persistence/value.hpp"

namespace qev_persistence {

struct OrderTerm {
    std::string_view column;  // unqualified; empty for a rank or SQL term
    bool ascending = true;    // false: descending; ignored for a rank term
    bool rank = false;        // order by full-text relevance
    // A caller-written SQL expression with its own "?" parameters; empty for
    // a column or rank term. Like a caller-written condition it reads no
    // column the dependency analysis counts.
    std::string sql;
    std::vector<Value> params;

    static OrderTerm asc(std::string_view column) { return OrderTerm{column, true, false, {}, {}}; }
    static OrderTerm desc(std::string_view column) {
        return OrderTerm{column, false, false, {}, {}};
    }
    static OrderTerm by_rank() { return OrderTerm{{}, true, true, {}, {}}; }
    // Ascending by the expression's value.
    static OrderTerm by_sql(std::string sql, std::vector<Value> params) {
        return OrderTerm{{}, true, false, std::move(sql), std::move(params)};
    }

    friend bool operator==(const OrderTerm&, const OrderTerm&) = default;
};

// Another table joined to the query's rows: each row of `table` whose
// `column` holds a row's key goes with that row, and caller-written
// conditions and order terms read its columns as `qev_join.<column>`. A row
// is listed once for each joined row that its conditions keep, so that they
// must keep at most one per row (a condition on a unique key's first column
// does).
struct JoinedTable {
    std::string table;
    std::string column;

    friend bool operator==(const JoinedTable&, const JoinedTable&) = default;
};

struct Query {
    std::optional<uint64_t> limit;      // a plain field the caller writes
    Predicate predicate;                // `All` when the query has no filter
    std::vector<OrderTerm> order;       // in priority order
    std::optional<JoinedTable> joined;  // none: the table's rows alone

    // Adds a filter: an `All` predicate is replaced; otherwise the predicate
    // becomes And(old, new), so filters chain to the left in the order added.
    Query filter(Predicate p) &&;
    Query& filter_in_place(Predicate p);
    // Appends an order term.
    Query order_by(OrderTerm term) &&;
    // Joins `table` (replacing an earlier join).
    Query join(JoinedTable table) &&;

    friend bool operator==(const Query&, const Query&) = default;
};

// One relation a query reads: the columns its condition reads on the related
// table, and the `Related` node's table, field and related table.
struct RelationUse {
    std::vector<std::string_view> columns;
    std::string_view table;
    std::string_view field;
    std::string_view related_table;

    friend bool operator==(const RelationUse&, const RelationUse&) = default;
};

// What a query reads of its own table (distinct columns in order of first
// appearance: predicate, then non-rank order terms) and of related tables.
struct QueryDeps {
    std::vector<std::string_view> columns;
    std::vector<RelationUse> relations;

    static QueryDeps of(const Query& query);

    friend bool operator==(const QueryDeps&, const QueryDeps&) = default;
};

// The distinct columns a predicate reads, in order of first appearance
// (relation conditions read another table and add nothing).
std::vector<std::string_view> predicate_columns(const Predicate& predicate);

// The query part of a live query: the query, its current result as key ids,
// and what it reads.
struct QueryPlan {
    Query query;
    std::vector<uint64_t> ids;
    QueryDeps deps;

    // Computes `deps`; `ids` starts empty.
    static QueryPlan make(Query query);
    void set_ids(std::vector<uint64_t> new_ids) { ids = std::move(new_ids); }
};

}  // namespace qev_persistence
