// What the query renderer learns of a container (its record source: tables,
// key columns, full-text and geographic tables, relations, the fold flag),
// copied fresh for each run, and the in-memory check of a residual filter
// over a row seen through its column names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev_persistence/predicate.hpp"
#include "qev_persistence/query/record_source.hpp"
#include "qev_persistence/storage_driver.hpp"

namespace qev_persistence {

class ModelContainer;

// The container's record source: one catalog table per table entry, then
// the relations in the order a lookup tries them — link relations (from the
// owner's side as a backward edge, from the member's side as a forward
// one), memberships (from either side), then the declared relations whose
// target table the container holds. Built from copies; holds no borrow.
std::unique_ptr<CatalogRecordSource> record_source(const ModelContainer& container);

// A result row of a residual statement: the record key, then the columns
// named in `columns`.
class NamedRow {
  public:
    NamedRow(const std::vector<std::string>& columns, std::vector<Value> values)
        : columns_(columns), values_(std::move(values)) {}
    // The value after the key that belongs to the first column of this name;
    // none when no name matches or the row is shorter.
    const Value* find(std::string_view name) const;
    std::optional<Value> get(std::string_view name) const;
    const std::vector<Value>& values() const noexcept { return values_; }

  private:
    const std::vector<std::string>& columns_;
    std::vector<Value> values_;
};

// Whether the residual predicate holds (exactly true) for the row.
bool residual_matches(const Predicate& residual, uint64_t key, const NamedRow& row);

// Appends to `keys` the key of column 0 of each row whose key converts and
// for which the residual predicate holds. A row without values is a
// programming error.
RowCallback residual_keys_reader(const Predicate& residual, const std::vector<std::string>& columns,
                                 std::vector<uint64_t>& keys);

}  // namespace qev_persistence
