// The Fluent syntax parser: source text in, syntax tree out.
//
// Parsing never fails as a whole. An entry that does not follow the grammar
// becomes Junk: the parser skips from the entry's start to the next line that
// begins with "#", "-" or an ASCII letter, and keeps the skipped source text.
// Line ends are LF and CRLF (a lone CR is an ordinary character); CRLF reads
// as LF in every text the tree holds, except in Junk, which is the exact slice.
#pragma once

#include <string_view>

#include "qev_ftl/ast.hpp"

namespace qev_ftl {

// Expressions nested deeper than this make their entry Junk, so the parser's
// recursion stays bounded. Each placeable and each call argument inside
// another expression is one level, and so is each variant of a select.
inline constexpr int max_nesting_depth = 100;

Resource parse_resource(std::string_view source);

}  // namespace qev_ftl
