// Key ids and their SQL bind values, under this layer's names. Defined by the
// record store, which owns the key interner.
#pragma once

#include "qev_model/key_values.hpp"

namespace qev_persistence {

using qev_model::key_values;
using qev_model::record_key_to_value;
using qev_model::value_to_record_key;

}  // namespace qev_persistence
