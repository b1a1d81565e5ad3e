/*
 * Decides predicates against a single row in memory, using three-valued truth in the manner of
 * SQL. `evaluate` visits the predicate tree recursively and reads columns through the caller's
 * lookup, while the helpers turn a fetched value and an operand into True, False or Indeterminate.
 * Ranges and ordering comparisons rest on `value_order`, a total order over kinds and contents,
 * whereas equality rests on the stricter `values_equal`. Sorted input matters: the lists of `In`,
 * `NotIn` and `KeyIn` are binary searched. No state is kept between calls.
 */
#include "qev_persistence/query/evaluate.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "qev_persistence/fold.hpp"

namespace qev_persistence {

namespace {

using P = Predicate;

// Lexicographic byte order over the common length, then the shorter first.
template <class Bytes>
std::strong_ordering bytes_order(const Bytes& a, const Bytes& b) noexcept {
    // The zero check keeps memcmp away from the data pointer of an empty container, which may be
    // null.
    size_t common = std::min(a.size(), b.size());
    int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size() <=> b.size();
}

// Total order of doubles: negative NaNs, negative numbers, -0, +0, positive
// numbers, positive NaNs. Mapping the bits onto a signed integer that grows
// with the value gives exactly that order.
int64_t total_order_key(double v) noexcept {
    int64_t bits = std::bit_cast<int64_t>(v);
    // For a negative double the XOR flips all but the sign bit, so a larger magnitude gives a
    // smaller key. For example -0.0 has the bits INT64_MIN and becomes -1, directly below +0.0,
    // whose key is 0.
    return bits < 0 ? (bits ^ INT64_MAX) : bits;
}

// Ranks kinds as SQLite sorts storage classes: NULL, numbers, text, blobs. Int and Real share a
// rank so that `value_order` compares them by number.
int value_class(const Value& v) noexcept {
    switch (v.kind()) {
        case ValueKind::Null:
            return 0;
        case ValueKind::Int:
        case ValueKind::Real:
            return 1;
        case ValueKind::Text:
            return 2;
        case ValueKind::Blob:
            return 3;
    }
    return 0;
}

// The value must be Int or Real; for another kind the dereference below has no Real to read.
// Callers check the class first.
double as_double(const Value& v) noexcept {
    if (const int64_t* i = v.if_int()) return static_cast<double>(*i);
    return *v.if_real();
}

Truth from_bool(bool b) noexcept {
    return b ? Truth::True : Truth::False;
}

// Indeterminate stays Indeterminate under negation, so a missing column satisfies neither a
// comparison nor its `Not`.
Truth negate(Truth t) noexcept {
    switch (t) {
        case Truth::True:
            return Truth::False;
        case Truth::False:
            return Truth::True;
        case Truth::Indeterminate:
            return Truth::Indeterminate;
    }
    return Truth::Indeterminate;
}

// False wins even over Indeterminate, since the unknown side could not change the result.
Truth truth_and(Truth a, Truth b) noexcept {
    if (a == Truth::False || b == Truth::False) return Truth::False;
    if (a == Truth::True && b == Truth::True) return Truth::True;
    return Truth::Indeterminate;
}

// The mirror of `truth_and`: one True settles the result whatever the other side is.
Truth truth_or(Truth a, Truth b) noexcept {
    if (a == Truth::True || b == Truth::True) return Truth::True;
    if (a == Truth::False && b == Truth::False) return Truth::False;
    return Truth::Indeterminate;
}

// The column's value, or null when the row lacks it or holds NULL there.
const Value* present(const ColumnLookup& lookup, std::string_view column) {
    const Value* v = lookup(column);
    return v == nullptr || v->is_null() ? nullptr : v;
}

// `accept` receives the order of the column's value relative to the operand, so `o < 0` means that
// the column is the smaller one.
template <class Accept>
Truth compare_column(const ColumnLookup& lookup, std::string_view column, const Value& operand,
                     Accept accept) {
    const Value* v = present(lookup, column);
    if (v == nullptr) return Truth::Indeterminate;
    return from_bool(accept(value_order(*v, operand)));
}

// Text tests: anything but a Text value is indeterminate.
template <class Test>
Truth text_test(const ColumnLookup& lookup, std::string_view column, Test test) {
    const Value* v = lookup(column);
    const std::string* text = v == nullptr ? nullptr : v->if_text();
    if (text == nullptr) return Truth::Indeterminate;
    return from_bool(test(*text));
}

// Both bounds are inclusive. With min 10 and max 20, the values 10 and 20 are True, and 20.5 is
// False.
Truth within(const ColumnLookup& lookup, std::string_view column, double min, double max) {
    const Value* v = present(lookup, column);
    if (v == nullptr) return Truth::Indeterminate;
    // Text and blobs rank above numbers in `value_class`, so they lie outside any numeric range
    // and are False rather than Indeterminate. This check also ensures that `as_double` gets a
    // number.
    if (v->if_text() != nullptr || v->if_blob() != nullptr) return Truth::False;
    double x = as_double(*v);
    return from_bool(min <= x && x <= max);  // a NaN fails both
}

}  // namespace

// Kinds must agree before contents are compared: Int 1 and Real 1.0 are unequal here, though
// `value_order` calls them equal. Two Null values are equal, unlike in SQL, and a NaN does not
// equal itself.
bool values_equal(const Value& a, const Value& b) noexcept {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::Null:
            return true;
        case ValueKind::Int:
            return *a.if_int() == *b.if_int();
        case ValueKind::Real:
            return *a.if_real() == *b.if_real();
        case ValueKind::Text:
            return *a.if_text() == *b.if_text();
        case ValueKind::Blob:
            return *a.if_blob() == *b.if_blob();
    }
    return false;
}

std::strong_ordering value_order(const Value& a, const Value& b) noexcept {
    int ca = value_class(a);
    int cb = value_class(b);
    if (ca != cb) return ca <=> cb;
    switch (ca) {
        case 1:
            // Two Ints are compared without conversion, because doubles cannot tell
            // 9007199254740992 from 9007199254740993.
            if (a.if_int() != nullptr && b.if_int() != nullptr) return *a.if_int() <=> *b.if_int();
            return total_order_key(as_double(a)) <=> total_order_key(as_double(b));
        case 2:
            return bytes_order(*a.if_text(), *b.if_text());
        case 3:
            return bytes_order(*a.if_blob(), *b.if_blob());
        default:
            return std::strong_ordering::equal;
    }
}

// `values` must be sorted by `value_order`, or the search may land in the wrong place. An empty
// span gives false.
bool contains_value(std::span<const Value> values, const Value& value) noexcept {
    auto it =
        std::lower_bound(values.begin(), values.end(), value,
                         [](const Value& a, const Value& b) { return value_order(a, b) < 0; });
    // Neighbours can tie in order yet differ in kind, so the whole run of ties is scanned. Looking
    // for Real 1.0 in {Int 1, Real 1.0} lands on the Int, rejects it and accepts the next element.
    for (; it != values.end() && value_order(*it, value) == 0; ++it) {
        if (values_equal(*it, value)) return true;
    }
    return false;
}

Truth evaluate(const Predicate& predicate, uint64_t key, const ColumnLookup& lookup) {
    return std::visit(
        [&](const auto& n) -> Truth {
            using N = std::decay_t<decltype(n)>;
            // These nodes are not decided from the row's columns; they answer True without calling
            // the lookup.
            if constexpr (std::is_same_v<N, P::All> || std::is_same_v<N, P::Related> ||
                          std::is_same_v<N, P::Sql> || std::is_same_v<N, P::Match>) {
                return Truth::True;
            } else if constexpr (std::is_same_v<N, P::Eq> || std::is_same_v<N, P::Ne>) {
                constexpr bool equal_wanted = std::is_same_v<N, P::Eq>;
                const Value* v = present(lookup, n.column);
                // A null operand asks about presence, like IS NULL and IS NOT NULL, so the answer
                // is definite: for a missing column `Eq` gives True and `Ne` gives False.
                if (n.value.is_null()) return from_bool((v == nullptr) == equal_wanted);
                if (v == nullptr) return Truth::Indeterminate;
                return from_bool(values_equal(*v, n.value) == equal_wanted);
            } else if constexpr (std::is_same_v<N, P::Lt>) {
                return compare_column(lookup, n.column, n.value, [](auto o) { return o < 0; });
            } else if constexpr (std::is_same_v<N, P::Le>) {
                return compare_column(lookup, n.column, n.value, [](auto o) { return o <= 0; });
            } else if constexpr (std::is_same_v<N, P::Gt>) {
                return compare_column(lookup, n.column, n.value, [](auto o) { return o > 0; });
            } else if constexpr (std::is_same_v<N, P::Ge>) {
                return compare_column(lookup, n.column, n.value, [](auto o) { return o >= 0; });
            } else if constexpr (std::is_same_v<N, P::Between>) {
                const Value* v = present(lookup, n.column);
                if (v == nullptr) return Truth::Indeterminate;
                // Both ends are inclusive. If low lies above high nothing passes: with low 5 and
                // high 1, the value 3 fails here and 6 fails the next test.
                if (value_order(*v, n.low) < 0) return Truth::False;
                return from_bool(value_order(*v, n.high) <= 0);
            } else if constexpr (std::is_same_v<N, P::In> || std::is_same_v<N, P::NotIn>) {
                const Value* v = present(lookup, n.column);
                if (v == nullptr) return Truth::Indeterminate;
                // For a column that is present, an empty list makes `In` False and `NotIn` True.
                return from_bool(contains_value(n.values, *v) == std::is_same_v<N, P::In>);
            } else if constexpr (std::is_same_v<N, P::KeyIn>) {
                // The keys must be in ascending order. The row's own key is tested, not a column,
                // so the result is never Indeterminate.
                return from_bool(std::binary_search(n.keys.begin(), n.keys.end(), key));
            } else if constexpr (std::is_same_v<N, P::Contains>) {
                return text_test(lookup, n.column, [&](const std::string& text) {
                    // An empty needle is found at position 0, so each Text value then passes.
                    return text.find(n.needle) != std::string::npos;
                });
            } else if constexpr (std::is_same_v<N, P::ContainsFolded>) {
                return text_test(lookup, n.column, [&](const std::string& text) {
                    // Both sides are folded on each call, so the needle may be stored in its
                    // original case.
                    return fold_text(text).find(fold_text(n.needle)) != std::string::npos;
                });
            } else if constexpr (std::is_same_v<N, P::StartsWith>) {
                return text_test(lookup, n.column, [&](const std::string& text) {
                    return text.starts_with(n.prefix);
                });
            } else if constexpr (std::is_same_v<N, P::StartsWithFolded>) {
                return text_test(lookup, n.column, [&](const std::string& text) {
                    return fold_text(text).starts_with(fold_text(n.prefix));
                });
            } else if constexpr (std::is_same_v<N, P::GeoBox>) {
                // One coordinate outside its range makes the box False even if the other is
                // missing; Indeterminate needs a missing coordinate and no False.
                return truth_and(within(lookup, n.lat_column, n.min_lat, n.max_lat),
                                 within(lookup, n.lon_column, n.min_lon, n.max_lon));
            } else if constexpr (std::is_same_v<N, P::And>) {
                // Both sides are evaluated before they are combined, in an order the language
                // leaves open, so the lookup must not depend on call order.
                return truth_and(evaluate(*n.left, key, lookup), evaluate(*n.right, key, lookup));
            } else if constexpr (std::is_same_v<N, P::Or>) {
                return truth_or(evaluate(*n.left, key, lookup), evaluate(*n.right, key, lookup));
            } else {
                // A node type without a branch of its own above stops compilation here instead of
                // being treated as `Not`.
                static_assert(std::is_same_v<N, P::Not>);
                return negate(evaluate(*n.inner, key, lookup));
            }
        },
        predicate.node());
}

}  // namespace qev_persistence
