// The desktop's locale list from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, for
// localization to choose from: most preferred first, code sets dropped,
// underscores as hyphens, without "C", "POSIX", empty tags and repeats.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qev_gtk {

std::vector<std::string> system_locales();

// The framework launch's locale hook: the system locale list.
std::vector<std::string> locale_hook();

// Adds one environment value to the list with the rules above.
void add_locale_tag(std::vector<std::string>& list, std::string_view value);

}  // namespace qev_gtk
