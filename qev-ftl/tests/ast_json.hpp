// The syntax tree in the JSON shape of the conformance fixtures (no spans,
// Junk with empty annotations).
#pragma once

#include "qev/json.hpp"
#include "qev_ftl/ast.hpp"

namespace qev_ftl_test {

qev::json::Value to_json(const qev_ftl::Resource& resource);

}  // namespace qev_ftl_test
