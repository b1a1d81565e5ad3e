// The desktop's locale list from the POSIX locale environment.
#include "text/system_locales.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "qev/utf8.hpp"

namespace qev_gtk::text {
namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string_view> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    const std::string_view text(value);
    // Text that is not UTF-8 counts as unset. The view points into the environment itself, so it
    // must be used before the variable changes.
    if (!qev::utf8::is_valid(text)) return std::nullopt;
    return text;
}

}  // namespace

void add_locale_tag(std::string_view value, std::vector<std::string>& tags) {
    // With no dot, find gives npos and the whole value is kept; "pt_BR.UTF-8" ends up as "pt-BR".
    std::string tag(value.substr(0, value.find('.')));
    std::replace(tag.begin(), tag.end(), '_', '-');
    // Tested after the cut, so "C.UTF-8" is dropped as well.
    if (tag.empty() || tag == "C" || tag == "POSIX") return;
    if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return;
    tags.push_back(std::move(tag));
}

std::vector<std::string> system_locales() {
    std::vector<std::string> tags;
    if (const auto language = environment_text("LANGUAGE")) {
        std::string_view rest = *language;
        for (;;) {
            const std::size_t colon = rest.find(':');
            add_locale_tag(rest.substr(0, colon), tags);
            // Must leave before the prefix is removed: npos + 1 wraps to 0 and the loop would
            // never end.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Each variable that is set may add a tag; an earlier one does not hide the later ones.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const auto value = environment_text(name)) add_locale_tag(*value, tags);
    return tags;
}

}  // namespace qev_gtk::text
