// Text helpers of the application that follow Unicode's own character
// properties (never the C locale).
#pragma once

#include <string_view>

namespace qevapp {

// `text` without the white space (the White_Space property) at either end.
std::string_view trim_space(std::string_view text);

}  // namespace qevapp
