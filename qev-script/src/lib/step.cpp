// The step decoder and encoder, both driven by the operation table.
#include "qev_script/step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "lib/field_kinds.hpp"
#include "lib/operation_table.hpp"
#include "qev/json_messages.hpp"

namespace qev_script {

namespace json = qev::json;

namespace detail {
namespace {

// Calls `visit(index, field)` for the operation's fields in declaration
// order until one returns true; tells whether one did.
template <class Table, class Visit>
bool any_field(const Table& operation_table, Visit&& visit) {
    return std::apply(
        [&](const auto&... fields) {
            size_t index = 0;
            // The fold runs left to right and stops at the first true, so later fields are not
            // visited and the index matches the field's place in the table. With no fields it
            // yields false.
            return (false || ... || visit(index++, fields));
        },
        operation_table.fields);
}

template <class Op>
constexpr size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(table<Op>.fields)>>;

// The expectation of an array form that ends before a required field.
std::string array_form_text(std::string_view variant, size_t fields) {
    return fmt::format("struct variant Step::{} with {} {}", variant, fields,
                       fields == 1 ? "element" : "elements");
}

using Decoded = std::expected<Step, std::string>;

// Works in two passes: the members in arrival order, then the table's fields in declaration order.
// A duplicate or badly typed member is therefore reported before a missing field, wherever the two
// stand in the object.
template <class Op>
Decoded from_members(const std::vector<json::Member>& members) {
    const auto& operation_table = table<Op>;
    Op op{};
    std::array<bool, field_count<Op>> seen{};
    Failure failure;
    for (const json::Member& member : members) {
        // The result is ignored, so a member whose key matches no field is dropped without an
        // error.
        any_field(operation_table, [&](size_t index, const auto& field) {
            if (field.name != member.key) return false;
            if (seen[index]) {
                failure = json::duplicate_field(field.name);
            } else {
                seen[index] = true;
                failure = decode_value(member.value, op.*field.member);
            }
            return true;
        });
        if (failure) return std::unexpected(std::move(*failure));
    }
    any_field(operation_table, [&](size_t index, const auto& field) {
        if (seen[index]) return false;
        if (field.need == Need::required) {
            failure = json::missing_field(field.name);
            return true;
        }
        // An optional field that did not arrive takes the table's absent value, not whatever the
        // default-constructed op holds.
        op.*field.member = field.absent_value;
        return false;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return Step{std::move(op)};
}

// Elements map to fields by position, the op name already taken off. With fields a (required) and
// b (optional), one element fills a and gives b its absent value; no elements at all fail at a.
template <class Op>
Decoded from_elements(const json::Array& elements) {
    const auto& operation_table = table<Op>;
    constexpr size_t fields = field_count<Op>;
    Op op{};
    Failure failure;
    any_field(operation_table, [&](size_t index, const auto& field) {
        if (index < elements.size()) {
            failure = decode_value(elements[index], op.*field.member);
            return failure.has_value();
        }
        if (field.need == Need::required) {
            // The length reported counts the elements after the op name, not the whole array.
            failure = json::invalid_length(elements.size(),
                                           array_form_text(operation_table.variant, fields));
            return true;
        }
        op.*field.member = field.absent_value;
        return false;
    });
    if (failure) return std::unexpected(std::move(*failure));
    // Surplus elements are checked last, so with two fields and three elements a bad value in the
    // first or second is reported ahead of the wrong length.
    if (elements.size() > fields) {
        return std::unexpected(
            json::invalid_length(elements.size(), json::elements_in_sequence(fields)));
    }
    return Step{std::move(op)};
}

// What the step decoder kept besides the op: the other members of the object
// form in arrival order, or the elements after the op name.
using Kept = std::variant<std::vector<json::Member>, json::Array>;

// Gives every operation the same function signature, which lets the entries array hold one decoder
// pointer per op type.
template <class Op>
Decoded decode_kept(const Kept& kept) {
    if (const auto* members = std::get_if<std::vector<json::Member>>(&kept)) {
        return from_members<Op>(*members);
    }
    return from_elements<Op>(std::get<json::Array>(kept));
}

template <class Op>
json::Value encode(const Op& op) {
    const auto& operation_table = table<Op>;
    std::vector<json::Member> members;
    members.push_back({"op", operation_table.op});
    any_field(operation_table, [&](size_t, const auto& field) {
        const auto& value = op.*field.member;
        // A field at its absent value is left out unless the table says it is always written. For
        // an optional field, from_members puts the same value back on reading.
        if (field.written == Written::always || !(value == field.absent_value)) {
            members.push_back({std::string(field.name), encode_value(value)});
        }
        return false;
    });
    // Sorting by key puts "op" among the fields instead of first: a field "id" would come before
    // it and a field "text" after it. The decoder accepts "op" at any place in an object.
    std::ranges::sort(members, {}, &json::Member::key);
    json::Object object;
    for (json::Member& member : members)
        object.append(std::move(member.key), std::move(member.value));
    return object;
}

constexpr size_t operation_count = std::variant_size_v<Step::Operation>;

struct OpEntry {
    std::string_view name;
    Decoded (*decode)(const Kept&);
};

template <size_t... Index>
std::array<OpEntry, sizeof...(Index)> make_entries(std::index_sequence<Index...>) {
    // The pack expands in index order, so entry i belongs to alternative i of Step::Operation and
    // a new alternative gets its entry without a change here.
    return {OpEntry{table<std::variant_alternative_t<Index, Step::Operation>>.op,
                    &decode_kept<std::variant_alternative_t<Index, Step::Operation>>}...};
}

// The operations in declaration order.
const std::array<OpEntry, operation_count>& entries() {
    // Built on the first call and kept until the process ends, so the pointers that lookup returns
    // stay valid.
    static const auto all = make_entries(std::make_index_sequence<operation_count>{});
    return all;
}

std::span<const std::string_view> op_names() {
    static const auto names = [] {
        std::array<std::string_view, operation_count> out;
        for (size_t i = 0; i < operation_count; ++i) out[i] = entries()[i].name;
        return out;
    }();
    return names;
}

// The operation that an op value names, or the failure message.
std::expected<const OpEntry*, std::string> lookup(const json::Value& value) {
    const std::string* name = value.as_string();
    // An op that is not a string is rendered into the message, so the error shows the value that
    // arrived.
    if (!name)
        return std::unexpected(json::invalid_type(json::render(value), "variant identifier"));
    for (const OpEntry& entry : entries()) {
        if (entry.name == *name) return &entry;
    }
    return std::unexpected(json::unknown_variant(*name, op_names()));
}

}  // namespace
}  // namespace detail

// Accepts an object with an "op" member or an array that starts with the op name. The types of the
// other values depend on the op, which may come last in an object, so they are kept as plain JSON
// values and decoded only once the whole step has been read.
std::expected<Step, json::ReadError> Step::deserialize(json::Reader& reader) {
    using detail::OpEntry;
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());

    // Reads the op value and finds its operation; a bad op fails at once.
    auto read_op = [&]() -> std::expected<const OpEntry*, json::ReadError> {
        auto value = reader.read_value();
        if (!value) return std::unexpected(value.error());
        auto entry = detail::lookup(*value);
        // Failing here, straight after the op value, means that an unknown op is reported before
        // anything later in the step is read.
        if (!entry) return std::unexpected(reader.fail(std::move(entry.error())));
        return *entry;
    };

    const OpEntry* entry = nullptr;
    detail::Kept kept;
    if (*kind == json::Kind::object) {
        if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
        std::vector<json::Member> members;
        for (;;) {
            auto key = reader.next_key();
            if (!key) return std::unexpected(key.error());
            // An empty key marks the end of the object, unlike a failed read, which has returned
            // above.
            if (!*key) break;
            if (**key == "op") {
                // A second "op" is refused before its value is read. Other repeated keys are
                // collected here and refused by from_members, and only when they name a field of
                // the op.
                if (entry) return std::unexpected(reader.fail(json::duplicate_field("op")));
                auto found = read_op();
                if (!found) return std::unexpected(found.error());
                entry = *found;
                continue;
            }
            auto value = reader.read_value();
            if (!value) return std::unexpected(value.error());
            members.push_back({std::move(**key), std::move(*value)});
        }
        if (!entry) return std::unexpected(reader.fail(json::missing_field("op")));
        kept = std::move(members);
    } else if (*kind == json::Kind::array) {
        if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        // An empty array has no place for the op name, so it gets the same message as an object
        // without "op".
        if (!*more) return std::unexpected(reader.fail(json::missing_field("op")));
        auto found = read_op();
        if (!found) return std::unexpected(found.error());
        entry = *found;
        json::Array elements;
        for (;;) {
            more = reader.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            auto value = reader.read_value();
            if (!value) return std::unexpected(value.error());
            elements.push_back(std::move(*value));
        }
        kept = std::move(elements);
    } else {
        // The value is read in full, as the message quotes it.
        auto value = reader.read_value();
        if (!value) return std::unexpected(value.error());
        return std::unexpected(
            reader.fail(json::invalid_type(json::render(*value), "internally tagged enum Step")));
    }

    // The entry is set here: both forms return early when no op was found, and any other kind of
    // value has returned already.
    auto step = entry->decode(kept);
    if (!step) return std::unexpected(reader.fail(std::move(step.error())));
    // The two expected types differ in their error type, so the step itself is moved out and
    // wrapped anew.
    return std::move(*step);
}

json::Value Step::serialize() const {
    return std::visit([](const auto& op) { return detail::encode(op); }, operation);
}

}  // namespace qev_script
