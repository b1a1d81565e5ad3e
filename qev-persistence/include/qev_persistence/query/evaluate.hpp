// In-memory evaluation of a predicate over one loaded row, with SQL's
// three-valued logic. The fallback path of a live query uses it to apply the
// case-insensitive parts that the database could not (no `qev_fold`); a row is
// kept only when the result is exactly `True`.
//
// What cannot be judged in memory (relations, caller-written SQL, full-text
// matches) counts as `True`: the fallback statement applies those parts
// wherever they stand in a conjunct without case folding.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "qev_persistence/predicate.hpp"
#include "qev_persistence/value.hpp"

namespace qev_persistence {

enum class Truth : uint8_t { False, True, Indeterminate };

// The row's value for a column, or null when the row has no such column (which
// counts as NULL). The pointer must stay valid for the whole `evaluate` call.
using ColumnLookup = std::function<const Value*(std::string_view column)>;

// Same variant and same payload: an Int never equals a Real, a NaN equals
// nothing, texts and blobs compare their bytes.
bool values_equal(const Value& a, const Value& b) noexcept;

// The total order of values: Null < numbers (Int and Real compared as floats
// under the total float order, two Ints as integers) < Text < Blob; texts and
// blobs compare bytewise, the shorter prefix first.
std::strong_ordering value_order(const Value& a, const Value& b) noexcept;

// Whether `values` (held in ascending `value_order`) holds an element equal to
// `value` under `values_equal`.
bool contains_value(std::span<const Value> values, const Value& value) noexcept;

// Evaluates `predicate` for the row with key id `key`, reading its columns
// through `lookup` only. Never fails.
Truth evaluate(const Predicate& predicate, uint64_t key, const ColumnLookup& lookup);

}  // namespace qev_persistence
