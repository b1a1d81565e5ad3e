// The pages of the Browse section as navigation entries: each route has a key
// text under which the navigation names, stores and restores it. The keys are
// kept in the stored navigation state between runs, so their form is a stored
// format: a prefix followed by the payload, unescaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qevapp {

struct Catalog;

struct BrowseRoute {
    enum class Kind : uint8_t { Top, Country, Tag, Language, Search };

    Kind kind = Kind::Top;
    // The country code, tag slug, language slug or search text; empty for Top.
    std::string payload;

    static BrowseRoute top() { return {}; }
    static BrowseRoute country(std::string code) { return {Kind::Country, std::move(code)}; }
    static BrowseRoute tag(std::string slug) { return {Kind::Tag, std::move(slug)}; }
    static BrowseRoute language(std::string slug) { return {Kind::Language, std::move(slug)}; }
    static BrowseRoute search(std::string text) { return {Kind::Search, std::move(text)}; }

    // "top", or "country-", "tag-", "language-" or "search-" and the payload.
    std::string to_key() const;
    // The route of a key (byte for byte, case-sensitive); nothing for any
    // other text, "top" followed by anything included.
    static std::optional<BrowseRoute> from_key(std::string_view key);

    // The title of the route's page: a country's flag and short name (its
    // bare code when the catalog lists no such country), a genre or language
    // label, the Top title for Top and Search. Reads the catalog's countries
    // untracked. Defined with the Browse pane (pages/browse.cpp).
    std::string title(const Catalog& catalog) const;
    // The same over the thread's application catalog: how the Browse stack
    // titles its pages.
    std::string title() const;

    friend bool operator==(const BrowseRoute&, const BrowseRoute&) = default;
};

}  // namespace qevapp
