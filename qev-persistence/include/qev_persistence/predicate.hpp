// `Predicate`: the filter expression tree of a query over one table, a plain
// value. Children are owned and copied deeply; column and table names are
// static texts (string literals or other storage that outlives every query),
// unqualified — the SQL renderer qualifies them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "qev_persistence/value.hpp"

namespace qev_persistence {

class Predicate;

namespace detail {
template <class T, class Variant>
struct is_alternative;
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::disjunction<std::is_same<T, Ts>...> {};
}  // namespace detail

// An owned child predicate with value semantics: copying copies the subtree,
// equality compares the subtrees. It always holds a child, except after it
// was moved from.
class PredicateBox {
  public:
    PredicateBox();  // holds `All`
    PredicateBox(Predicate p);
    // Any node type converts straight to a box (defined below `Predicate`).
    template <class N>
    requires(!std::is_same_v<std::remove_cvref_t<N>, Predicate> &&
             !std::is_same_v<std::remove_cvref_t<N>, PredicateBox>) PredicateBox(N&& node);
    PredicateBox(const PredicateBox& other);
    PredicateBox(PredicateBox&& other) noexcept;
    PredicateBox& operator=(const PredicateBox& other);
    PredicateBox& operator=(PredicateBox&& other) noexcept;
    ~PredicateBox();

    const Predicate& operator*() const noexcept { return *ptr_; }
    Predicate& operator*() noexcept { return *ptr_; }
    const Predicate* operator->() const noexcept { return ptr_.get(); }
    Predicate* operator->() noexcept { return ptr_.get(); }

    friend bool operator==(const PredicateBox& a, const PredicateBox& b);

  private:
    std::unique_ptr<Predicate> ptr_;
};

// How a `Related` node counts the related rows.
enum class RelationQuantifier : uint8_t {
    Any = 0,      // some related row satisfies the condition
    Every = 1,    // every related row satisfies it (not-true counts as failing)
    NoneOf = 2,   // no related row satisfies it
    Empty = 3,    // there is no related row at all; the condition is ignored
    AtLeast = 4,  // at least `count` related rows exist; the condition is ignored
};

class Predicate {
  public:
    struct All {
        friend bool operator==(const All&, const All&) = default;
    };
    // A `Null` value asks for a NULL column.
    struct Eq {
        Value value;
        std::string_view column;
        friend bool operator==(const Eq&, const Eq&) = default;
    };
    // A `Null` value asks for a non-NULL column.
    struct Ne {
        Value value;
        std::string_view column;
        friend bool operator==(const Ne&, const Ne&) = default;
    };
    struct Lt {
        Value value;
        std::string_view column;
        friend bool operator==(const Lt&, const Lt&) = default;
    };
    struct Le {
        Value value;
        std::string_view column;
        friend bool operator==(const Le&, const Le&) = default;
    };
    struct Gt {
        Value value;
        std::string_view column;
        friend bool operator==(const Gt&, const Gt&) = default;
    };
    struct Ge {
        Value value;
        std::string_view column;
        friend bool operator==(const Ge&, const Ge&) = default;
    };
    struct Contains {
        std::string needle;
        std::string_view column;
        friend bool operator==(const Contains&, const Contains&) = default;
    };
    struct ContainsFolded {
        std::string needle;
        std::string_view column;
        friend bool operator==(const ContainsFolded&, const ContainsFolded&) = default;
    };
    struct StartsWith {
        std::string prefix;
        std::string_view column;
        friend bool operator==(const StartsWith&, const StartsWith&) = default;
    };
    struct StartsWithFolded {
        std::string prefix;
        std::string_view column;
        friend bool operator==(const StartsWithFolded&, const StartsWithFolded&) = default;
    };
    // low <= column <= high; either bound may be `Null`.
    struct Between {
        Value low;
        Value high;
        std::string_view column;
        friend bool operator==(const Between&, const Between&) = default;
    };
    // `values` is held in ascending value order (the order the in-memory
    // evaluator bisects); whoever builds the node sorts it.
    struct In {
        std::vector<Value> values;
        std::string_view column;
        friend bool operator==(const In&, const In&) = default;
    };
    struct NotIn {
        std::vector<Value> values;
        std::string_view column;
        friend bool operator==(const NotIn&, const NotIn&) = default;
    };
    // Record key ids, held in ascending unsigned order.
    struct KeyIn {
        std::vector<uint64_t> keys;
        friend bool operator==(const KeyIn&, const KeyIn&) = default;
    };
    // A condition on the rows related through a wired relation: `table`
    // declares the relation `field`; `condition` is over `related_table`.
    struct Related {
        RelationQuantifier quantifier = RelationQuantifier::Any;
        int64_t count = 0;  // used by `AtLeast`
        std::string_view table;
        std::string_view field;
        std::string_view related_table;
        PredicateBox condition;
        friend bool operator==(const Related&, const Related&) = default;
    };
    struct And {
        PredicateBox left;
        PredicateBox right;
        friend bool operator==(const And&, const And&) = default;
    };
    struct Or {
        PredicateBox left;
        PredicateBox right;
        friend bool operator==(const Or&, const Or&) = default;
    };
    struct Not {
        PredicateBox inner;
        friend bool operator==(const Not&, const Not&) = default;
    };
    // A caller-written SQL condition with its own "?" parameters.
    struct Sql {
        std::string sql;
        std::vector<Value> params;
        friend bool operator==(const Sql&, const Sql&) = default;
    };
    // The row matches the table's full-text index. `columns` (a static list)
    // is not written into SQL: it names the indexed columns so that the
    // dependency analysis counts them as read.
    struct Match {
        std::string query;
        std::span<const std::string_view> columns;
        friend bool operator==(const Match& a, const Match& b);
    };
    // The point (lat, lon) lies inside the box, bounds inclusive.
    struct GeoBox {
        std::string_view lat_column;
        std::string_view lon_column;
        double min_lat = 0;
        double max_lat = 0;
        double min_lon = 0;
        double max_lon = 0;
        friend bool operator==(const GeoBox&, const GeoBox&) = default;
    };

    // Alternatives in declaration order.
    using Node = std::variant<All, Eq, Ne, Lt, Le, Gt, Ge, Contains, ContainsFolded, StartsWith,
                              StartsWithFolded, Between, In, NotIn, KeyIn, Related, And, Or, Not,
                              Sql, Match, GeoBox>;

    Predicate() = default;  // `All`
    template <class N>
    requires detail::is_alternative<std::remove_cvref_t<N>, Node>::value Predicate(N&& node)
        : node_(std::forward<N>(node)) {}

    // An `And` node owning both sides. (`Or` and `Not` have no builder;
    // build those nodes directly.)
    static Predicate and_(Predicate left, Predicate right);

    // A deep copy (the copy constructor does the same).
    Predicate clone() const { return *this; }

    const Node& node() const noexcept { return node_; }
    Node& node() noexcept { return node_; }
    bool is_all() const noexcept { return std::holds_alternative<All>(node_); }

    template <class N>
    const N* get_if() const noexcept {
        return std::get_if<N>(&node_);
    }

    friend bool operator==(const Predicate&, const Predicate&) = default;

  private:
    Node node_;
};

template <class N>
requires(!std::is_same_v<std::remove_cvref_t<N>, Predicate> &&
         !std::is_same_v<std::remove_cvref_t<N>, PredicateBox>) PredicateBox::PredicateBox(N&& node)
    : PredicateBox(Predicate(std::forward<N>(node))) {}

// True when a `ContainsFolded` or `StartsWithFolded` node is reachable through
// `And`, `Or`, `Not` and the conditions of `Related` nodes.
bool needs_fold(const Predicate& predicate);

// True when a `Related` node is reachable through `And`, `Or` and `Not`
// (relation conditions are not looked into).
bool has_relation(const Predicate& predicate);

}  // namespace qev_persistence
