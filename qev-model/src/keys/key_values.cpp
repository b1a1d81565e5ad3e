/*
 * Converts between 64-bit record key ids and column values, resolving an id to its key on the way
 * out and interning uuid and text keys on the way in.
 */
#include "qev_model/key_values.hpp"

#include "qev_model/record_key.hpp"

namespace qev_model {

Value record_key_to_value(uint64_t key_id) {
    std::optional<RecordKey> key = RecordKey::resolve(key_id);
    if (!key) return Value::null();
    if (const auto* id = key->get_if<RecordKey::Id>()) {
        // The cast cannot turn negative: `resolve` gives an `Id` just for ids whose top bit is
        // clear.
        return Value::integer(static_cast<int64_t>(id->value));
    }
    if (const auto* uuid = key->get_if<RecordKey::Uuid>()) {
        auto bytes = uuid_bytes(uuid->value);
        return Value::blob(std::span<const uint8_t>(bytes));
    }
    if (const auto* shared = key->get_if<RecordKey::Shared>()) {
        return Value::text(shared->text ? *shared->text : std::string());
    }
    return Value::null();  // Pair: a link row's key has no single column value
}

std::optional<uint64_t> value_to_record_key(const Value& value) {
    if (const int64_t* i = value.if_int()) {
        // A negative number would have the top bit set once cast and so pass for an interned key.
        if (*i < 0) return std::nullopt;
        return static_cast<uint64_t>(*i);
    }
    if (const Bytes* blob = value.if_blob()) {
        auto bytes = uuid_from_bytes(*blob);
        if (!bytes) return std::nullopt;
        return RecordKey::uuid(*bytes).intern();
    }
    if (const std::string* text = value.if_text()) return RecordKey::shared(*text).intern();
    return std::nullopt;
}

std::vector<Value> key_values(std::span<const uint64_t> key_ids) {
    std::vector<Value> out;
    out.reserve(key_ids.size());
    // An unresolvable id becomes Null instead of being dropped, so results line up with `key_ids`
    // by position.
    for (uint64_t k : key_ids) out.push_back(record_key_to_value(k));
    return out;
}

}  // namespace qev_model
