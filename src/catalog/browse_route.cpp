/*
 * Turns a browse route into its key text and back through one prefix table, so that both
 * directions agree on every prefix.
 */
#include "catalog/browse_route.hpp"

#include <array>
#include <utility>

namespace qevapp {

namespace {
constexpr std::array<std::pair<BrowseRoute::Kind, std::string_view>, 4> prefixes{{
    {BrowseRoute::Kind::Country, "country-"},
    {BrowseRoute::Kind::Tag, "tag-"},
    {BrowseRoute::Kind::Language, "language-"},
    {BrowseRoute::Kind::Search, "search-"},
}};
}  // namespace

std::string BrowseRoute::to_key() const {
    if (kind == Kind::Top) return "top";
    for (const auto& [k, prefix] : prefixes) {
        if (k == kind) return std::string(prefix) + payload;
    }
    return "top";
}

std::optional<BrowseRoute> BrowseRoute::from_key(std::string_view key) {
    if (key == "top") return top();
    for (const auto& [kind, prefix] : prefixes) {
        // A prefix alone matches as well: "tag-" gives a Tag route with an empty payload. No
        // prefix begins another, so their order does not matter.
        if (key.starts_with(prefix))
            return BrowseRoute{kind, std::string(key.substr(prefix.size()))};
    }
    return std::nullopt;
}

}  // namespace qevapp
