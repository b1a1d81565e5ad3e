/*
 * Builds the user's list of preferred locale tags from the environment, with the entries of
 * LANGUAGE ahead of those from LC_ALL, LC_MESSAGES and LANG.
 */
#include "qev_gtk/system_locales.hpp"

#include <algorithm>
#include <cstdlib>

#include "qev/utf8.hpp"

namespace qev_gtk {

void add_locale_tag(std::vector<std::string>& list, std::string_view value) {
    // Cuts the encoding suffix, then swaps the separators: "de_DE.UTF-8" becomes "de-DE".
    std::string tag(value.substr(0, value.find('.')));
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (tag.empty() || tag == "C" || tag == "POSIX") return;
    // The first occurrence keeps its place, so a repeat in a later variable does not change the
    // order.
    if (std::find(list.begin(), list.end(), tag) != list.end()) return;
    list.push_back(std::move(tag));
}

std::vector<std::string> system_locales() {
    std::vector<std::string> list;
    auto read = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        // A variable that is unset or not valid UTF-8 is skipped as a whole.
        return value != nullptr && qev::utf8::is_valid(value) ? value : nullptr;
    };
    if (const char* language = read("LANGUAGE")) {
        std::string_view rest = language;
        // "de:en" adds "de", then "en". The last piece has no colon and ends the loop; empty
        // pieces, as in "de::en", are dropped by `add_locale_tag`.
        while (true) {
            const std::size_t colon = rest.find(':');
            add_locale_tag(list, rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = read(name)) add_locale_tag(list, value);
    return list;
}

std::vector<std::string> locale_hook() {
    return system_locales();
}

}  // namespace qev_gtk
