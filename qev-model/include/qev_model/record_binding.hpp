// Record bindings: what is particular to a record type, declared once as a
// field table in its `RecordTraits`, and the generic supplies built from it —
// the row decoder, the column values, the default row, the by-name setter.
//
//   template <> struct qev_model::RecordTraits<Note> {
//       static constexpr std::string_view table = "notes";
//       static constexpr std::string_view key_column = "id";
//       static constexpr auto fields = std::tuple{
//           field("id", "id", &Note::id), field("station", "station", &Note::station), ...};
//       static constexpr bool has_default_row = true;
//       static uint64_t key_id(const Note& n) { return id_key(n.id); }
//       static std::vector<Value> to_values(const Note& n) { return record_to_values(n); }
//   };
//
// Field kinds and their column values: unsigned and signed 64-bit integers
// are `Int` (an unsigned id keeps its 64 bits), booleans `Int` 1 or 0, floats
// `Real`, texts `Text`, byte strings `Blob`. A `Null` column decodes to the
// field's default.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/panic.hpp"
#include "qev/utf8.hpp"
#include "qev_model/record_key.hpp"
#include "qev_model/record_traits.hpp"
#include "qev_model/value.hpp"

namespace qev_model {

// What becomes of a text longer than its bound: cut at a character boundary,
// or read as empty for values that a cut would turn into other values (URLs).
enum class Overlong : uint8_t { cut, empty };

// The bound of a text read from outside data; a `max_bytes` of 0 is none.
struct TextBound {
    size_t max_bytes = 0;
    Overlong overlong = Overlong::cut;
};

// The text within its bound.
inline std::string bounded_text(std::string text, TextBound bound) {
    if (bound.max_bytes == 0 || text.size() <= bound.max_bytes) return text;
    if (bound.overlong == Overlong::empty) return {};
    text.resize(qev::utf8::bounded_prefix(text, bound.max_bytes).size());
    return text;
}

// One field of a record type: its column, its field name, its member, and
// for a text field the bound it is decoded within.
template <class T, class V>
struct FieldDef {
    std::string_view column;
    std::string_view name;
    V T::*member;
    TextBound bound{};
};

template <class T, class V>
constexpr FieldDef<T, V> field(std::string_view column, std::string_view name, V T::*member) {
    return FieldDef<T, V>{column, name, member};
}

template <class T>
constexpr FieldDef<T, std::string> field(std::string_view column, std::string_view name,
                                         std::string T::*member, TextBound bound) {
    return FieldDef<T, std::string>{column, name, member, bound};
}

// The record type and the value type of a pointer to a data member.
template <class M>
struct MemberOf;
template <class T, class V>
struct MemberOf<V T::*> {
    using Record = T;
    using Value = V;
};

namespace binding {
template <class A, class B>
constexpr bool same_member(A a, B b) {
    if constexpr (std::is_same_v<A, B>)
        return a == b;
    else
        return false;
}
}  // namespace binding

// The field name of the data member `Member` in its record's field table,
// so that code reaching a field through its member never spells the name a
// second time. A member the table does not list does not compile.
template <auto Member>
constexpr std::string_view field_name_of() {
    using T = typename MemberOf<decltype(Member)>::Record;
    constexpr std::string_view name = std::apply(
        [](const auto&... defs) {
            std::string_view found;
            ((found =
                  found.empty() && binding::same_member(defs.member, Member) ? defs.name : found),
             ...);
            return found;
        },
        RecordTraits<T>::fields);
    static_assert(!name.empty(), "the member is not in its record's field table");
    return name;
}

// The key id of an `Id` key: the number itself (a number with bit 63 set is
// a programming error, as for `RecordKey::intern`).
inline uint64_t id_key(uint64_t id) {
    if (id & INTERNED_KEY_BIT) return RecordKey::id(id).intern();  // panics
    return id;
}

template <class T>
concept BoundRecord = Record<T> && requires {
    RecordTraits<T>::fields;
    { RecordTraits<T>::table } -> std::convertible_to<std::string_view>;
    { RecordTraits<T>::key_column } -> std::convertible_to<std::string_view>;
};

// A row as decoders read it: `len()` and `get(i)`, where `get` yields a
// `Value` or an optional one (nothing past the end).
template <class R>
concept RowLike = requires(const R& row, size_t i) {
    { row.len() } -> std::convertible_to<size_t>;
    row.get(i);
};

// A row over a borrowed list of values.
struct ValuesView {
    std::span<const Value> values;
    size_t len() const noexcept { return values.size(); }
    Value get(size_t i) const { return i < values.size() ? values[i] : Value::null(); }
};

namespace binding {

template <class V>
Value to_value(const V& v) {
    if constexpr (std::is_same_v<V, bool>) {
        return Value::integer(v ? 1 : 0);
    } else if constexpr (std::is_same_v<V, uint64_t> || std::is_same_v<V, int64_t>) {
        return Value::integer(static_cast<int64_t>(v));
    } else if constexpr (std::is_same_v<V, double>) {
        return Value::real(v);
    } else if constexpr (std::is_same_v<V, std::string>) {
        return Value::text(v);
    } else {
        static_assert(std::is_same_v<V, Bytes>, "unsupported field type");
        return Value::blob(std::span<const uint8_t>(v));
    }
}

template <class V>
std::expected<V, DbError> from_value(Value v) {
    if (v.is_null()) return V{};
    if constexpr (std::is_same_v<V, bool>) {
        return v.into_bool();
    } else if constexpr (std::is_same_v<V, uint64_t>) {
        auto i = v.into_integer();
        if (!i) return std::unexpected(std::move(i.error()));
        return static_cast<uint64_t>(*i);
    } else if constexpr (std::is_same_v<V, int64_t>) {
        return v.into_integer();
    } else if constexpr (std::is_same_v<V, double>) {
        return v.into_real();
    } else if constexpr (std::is_same_v<V, std::string>) {
        return std::move(v).into_text();
    } else {
        static_assert(std::is_same_v<V, Bytes>, "unsupported field type");
        return std::move(v).into_blob();
    }
}

template <class R>
Value row_value(const R& row, size_t i) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(row.get(i))>, Value>) {
        return row.get(i);
    } else {
        auto v = row.get(i);
        return v ? std::move(*v) : Value::null();
    }
}

template <class T, class F>
void for_each_field(F&& f) {
    std::apply([&](const auto&... defs) { (f(defs), ...); }, RecordTraits<T>::fields);
}

}  // namespace binding

template <BoundRecord T>
constexpr size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<T>::fields)>>;
}

template <BoundRecord T>
std::vector<std::string_view> column_names() {
    std::vector<std::string_view> out;
    binding::for_each_field<T>([&](const auto& def) { out.push_back(def.column); });
    return out;
}

template <BoundRecord T>
std::vector<std::string_view> field_names() {
    std::vector<std::string_view> out;
    binding::for_each_field<T>([&](const auto& def) { out.push_back(def.name); });
    return out;
}

// The record's column values in declaration order.
template <BoundRecord T>
std::vector<Value> record_to_values(const T& record) {
    std::vector<Value> out;
    out.reserve(field_count<T>());
    binding::for_each_field<T>(
        [&](const auto& def) { out.push_back(binding::to_value(record.*(def.member))); });
    return out;
}

// Decodes a row holding T's columns in declaration order, each text within
// its field's bound. The first failing conversion ends the decoding with its
// Decode error.
template <BoundRecord T, RowLike R>
std::expected<T, DbError> decode_row(const R& row) {
    T record{};
    std::optional<DbError> error;
    size_t i = 0;
    binding::for_each_field<T>([&](const auto& def) {
        size_t position = i++;
        if (error) return;
        using V = std::remove_cvref_t<decltype(record.*(def.member))>;
        auto v = binding::from_value<V>(binding::row_value(row, position));
        if (!v) {
            error = std::move(v.error());
            return;
        }
        if constexpr (std::is_same_v<V, std::string>) {
            record.*(def.member) = bounded_text(std::move(*v), def.bound);
        } else {
            record.*(def.member) = std::move(*v);
        }
    });
    if (error) return std::unexpected(std::move(*error));
    return record;
}

// The column values of the default record (every number 0, every text and
// byte string empty).
template <BoundRecord T>
std::vector<Value> default_row_values() {
    return record_to_values(T{});
}

// Assigns the named field when `value` holds exactly that field's type;
// anything else returns false and leaves the record unchanged.
template <BoundRecord T>
bool set_field(T& record, std::string_view name, qev::AnyRef value) {
    bool assigned = false;
    bool matched = false;
    binding::for_each_field<T>([&](const auto& def) {
        if (matched || def.name != name) return;
        matched = true;
        using V = std::remove_cvref_t<decltype(record.*(def.member))>;
        if (const V* v = value.get_if<V>()) {
            record.*(def.member) = *v;
            assigned = true;
        }
    });
    return assigned;
}

// "{key column} = ?" and the key's bind value.
struct KeyCondition {
    std::string sql;
    std::vector<Value> values;
    friend bool operator==(const KeyCondition&, const KeyCondition&) = default;
};

}  // namespace qev_model
