// SQL rendering of queries: a `Query` or `Predicate` over one table becomes
// SQLite text with "?" placeholders and the values to bind to them.
//
// Invariants of every statement rendered here:
//  1. Values never enter the text: each is bound, one per "?", in text order.
//     The only numbers written into the text are LIMIT counts.
//  2. Table and column names come from the schema and the query's static
//     names, written unquoted; a column is always qualified by its alias.
//  3. Case-insensitive predicates fold the column through `qev_fold` and bind
//     the parameter already folded; without `qev_fold` the row and count
//     renders fail with `NeedsFold`, and the container takes the fallback
//     statement, whose rows it filters in memory.
//  4. Relation subqueries take aliases "qev_r{n}" (and "qev_j{n}" for a link
//     table) from one counter per statement, in a left-to-right walk.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qev_persistence/query.hpp"
#include "qev_persistence/query/record_source.hpp"
#include "qev_persistence/value.hpp"

namespace qev_persistence {

struct RenderContext {
    const RecordSource& source;
    // The statement already joins the table's full-text index as "qev_rank",
    // so the table's own full-text predicates render as always true.
    bool rank_join = false;
};

struct RenderError {
    enum class Kind : uint8_t {
        NeedsFold,         // recoverable: the container takes the fallback path
        FoldWithRelation,  // case folding and a relation in one fallback predicate
        UnwiredRelation,   // `table`.`field` is not wired (both empty: unknown table)
        NoFullText,        // a full-text predicate or rank term without an index
    };

    Kind kind = Kind::NeedsFold;
    std::string table;
    std::string field;

    static RenderError needs_fold() { return {Kind::NeedsFold, {}, {}}; }
    static RenderError fold_with_relation() { return {Kind::FoldWithRelation, {}, {}}; }
    static RenderError unwired_relation(std::string table, std::string field) {
        return {Kind::UnwiredRelation, std::move(table), std::move(field)};
    }
    static RenderError no_full_text() { return {Kind::NoFullText, {}, {}}; }

    // The text the container reports.
    std::string message() const;

    friend bool operator==(const RenderError&, const RenderError&) = default;
};

struct RenderedQuery {
    std::string sql;
    std::vector<Value> binds;  // one per "?" in `sql`, in text order
    // Fallback statements only: the columns selected after the key, in order.
    std::vector<std::string> columns;
};

// Renders one condition. `alias` is the name the table stands under in the
// statement (the table itself for the outermost call); values are appended to
// `binds` in the order their "?" appear. On an error the text is dropped and
// `binds` may already hold values of earlier siblings: discard it.
std::expected<std::string, RenderError> render_predicate(
    const Predicate& predicate, std::string_view table, std::string_view alias,
    std::string_view key_column, const RenderContext& context, std::vector<Value>& binds,
    uint64_t& alias_counter);

// The statement selecting the key of every matching row in result order (ties
// broken by ascending key), with the query's limit.
std::expected<RenderedQuery, RenderError> render_row_query(std::string_view table,
                                                           const Query& query,
                                                           const RecordSource& source);

// The statement counting the matching rows (order terms and limit ignored).
std::expected<RenderedQuery, RenderError> render_count_query(std::string_view table,
                                                             const Query& query,
                                                             const RecordSource& source);

// The statement for in-memory filtering after `NeedsFold`: the key and every
// column the query reads, restricted by the conjuncts that need no folding,
// ordered as the query asks (rank terms left out), without a limit.
std::expected<RenderedQuery, RenderError> render_fallback_query(std::string_view table,
                                                                const Query& query,
                                                                const RecordSource& source);

}  // namespace qev_persistence
