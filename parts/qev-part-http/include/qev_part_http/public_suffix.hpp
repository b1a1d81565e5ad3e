// Public Suffix List lookups. The list is the system's published data file,
// else the lookup library's built-in copy, loaded once per process.
#pragma once

#include <string_view>

namespace qev_part_http {

// True when the whole (lower-case, ASCII) domain is a public suffix, such as
// "com", "co.uk" or a name under an unknown top-level domain.
bool is_public_suffix(std::string_view domain);

}  // namespace qev_part_http
