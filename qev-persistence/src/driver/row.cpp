// Row access shared by every storage driver.
#include "qev_persistence/storage_driver.hpp"

namespace qev_persistence {

// A column that get cannot supply becomes a null value, so positions in the result still match
// column indexes.
std::vector<Value> Row::values() const {
    std::vector<Value> out;
    const size_t n = len();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(get(i).value_or(Value::null()));
    return out;
}

std::optional<Value> ValuesRow::get(size_t index) const {
    // Past the end means no column, which differs from a column holding null.
    if (index >= values_.size()) return std::nullopt;
    return values_[index];
}

}  // namespace qev_persistence
