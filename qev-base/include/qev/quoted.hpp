// Text in double quotes with its special characters escaped, as diagnostics
// show outside text: `"a\"b\n\u{1}"`. Quote, backslash, line feed, carriage
// return, tab and NUL get their short escapes; other control characters and
// DEL become \u{hex}; everything else passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace qev {

void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

}  // namespace qev
