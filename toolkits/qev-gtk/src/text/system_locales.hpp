// The locale list the desktop asks for, read from the POSIX locale
// environment: LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES
// and LANG. Tags drop their code set, take "-" for "_", keep their case and
// their modifier; "C", "POSIX", empty and repeated tags are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qev_gtk::text {

// Reads the environment on every call; never fails.
std::vector<std::string> system_locales();

// Adds one environment value to the list by the rules above.
void add_locale_tag(std::string_view value, std::vector<std::string>& tags);

}  // namespace qev_gtk::text
