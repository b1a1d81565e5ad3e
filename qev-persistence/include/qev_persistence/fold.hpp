// Case folding for case-insensitive text predicates: the SQL function
// `qev_fold` and the parameters compared with it use this one mapping.
#pragma once

#include <string>
#include <string_view>

namespace qev_persistence {

// Lower case by the full Unicode mapping, independent of any locale
// (multi-character results and the Greek final sigma included). Invalid
// UTF-8 sequences become U+FFFD first.
std::string fold_text(std::string_view text);

}  // namespace qev_persistence
