// The column value and error types of the persistence layer. They are
// defined by the record store (which decodes rows into records and sits
// below this layer) and re-exported here under this layer's names.
#pragma once

#include "qev_model/db_error.hpp"
#include "qev_model/value.hpp"

namespace qev_persistence {

using qev_model::Bytes;
using qev_model::db_error_kind_name;
using qev_model::DbError;
using qev_model::DbErrorKind;
using qev_model::Value;
using qev_model::value_kind_name;
using qev_model::ValueKind;

}  // namespace qev_persistence
