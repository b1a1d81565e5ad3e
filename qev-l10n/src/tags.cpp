/*
 * Turns locale names into hyphenated tags, cuts them down to shorter forms, and uses those forms
 * to pick the first candidate that some bundle can serve.
 */
#include "qev_l10n/tags.hpp"

#include <algorithm>

namespace qev_l10n {

std::string normalize_tag(std::string_view tag) {
    std::string out(tag);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string_view strip_unicode_ext(std::string_view tag) {
    size_t at = tag.find("-u-");
    return at == std::string_view::npos ? tag : tag.substr(0, at);
}

std::string_view primary_subtag(std::string_view tag) {
    return tag.substr(0, tag.find('-'));
}

bool is_pseudo_tag(std::string_view tag) {
    return tag.size() > 2 && tag.ends_with("-XA");
}

std::optional<std::string> negotiate(const std::vector<std::string>& candidates,
                                     const BundleMap& bundles) {
    for (const auto& candidate : candidates) {
        std::string tag = normalize_tag(candidate);
        // The test goes from exact to general, but the whole tag is returned: de-DE-u-ca-buddhist
        // matches a de bundle and keeps its extension.
        if (!bundles.empty() &&
            (bundles.contains(tag) || bundles.contains(strip_unicode_ext(tag)) ||
             bundles.contains(primary_subtag(tag)))) {
            return tag;
        }
        // A pseudo tag needs no bundle, so it is accepted even with an empty map.
        if (is_pseudo_tag(tag)) return tag;
    }
    return std::nullopt;
}

}  // namespace qev_l10n
