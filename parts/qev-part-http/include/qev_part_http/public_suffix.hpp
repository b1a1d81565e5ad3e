// Public Suffix List lookups. The list is the newer of the system's published
// data file and the lookup library's built-in copy, loaded once per process.
#pragma once

#include <string_view>

namespace qev_part_http {

// True when the whole (lower-case, ASCII) domain is a public suffix, such as
// "com", "co.uk" or a name under an unknown top-level domain. One final dot
// is ignored: "co.uk." is a suffix as "co.uk" is.
bool is_public_suffix(std::string_view domain);

}  // namespace qev_part_http
