// Conversions between key ids and the SQL values that bind them: a database
// holds the keys themselves (integers, 16-byte uuid blobs, texts), never the
// per-run key ids.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qev_model/value.hpp"

namespace qev_model {

// Id → Int; Uuid → 16-byte big-endian Blob; Shared → Text; Pair and a key id
// the interner cannot resolve → Null.
Value record_key_to_value(uint64_t key_id);

// Int ≥ 0 → Id; 16-byte Blob → Uuid (interned); Text → Shared (interned);
// anything else (negative Int, other Blob lengths, Null, Real) → none.
std::optional<uint64_t> value_to_record_key(const Value& value);

// The bind values of a list of key ids, in order.
std::vector<Value> key_values(std::span<const uint64_t> key_ids);

}  // namespace qev_model
