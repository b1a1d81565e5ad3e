/*
 * Builds one message bundle per locale from Fluent source, then finds and formats messages in
 * those bundles. build_bundle has to run first; the lookups read the map it returns, and each
 * attempt picks one bundle for a tag and searches the id there. A locale ending in "-XA" is cut to
 * its real tag before the search, and the text found is accented afterwards. When all attempts
 * fail, the id comes back between angle brackets, so there is still something to show. The list of
 * named catalogs is shared state: format_in_catalog adds to it on first use and lookup searches
 * it.
 */
#include "qev_l10n/catalog.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <memory>

#include "qev/log.hpp"
#include "qev_ftl/parser.hpp"
#include "qev_l10n/functions.hpp"
#include "qev_l10n/tags.hpp"

namespace qev_l10n {

namespace {

constexpr std::string_view pseudo_suffix = " \u30FB\u30ED\u30F3\u30B0";

std::string bundle_locale(std::string_view tag) {
    // A tag the locale data cannot read as a language identifier gives an
    // English bundle.
    std::string normalized = normalize_tag(tag);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(normalized, status);
    if (normalized.empty() || U_FAILURE(status) || locale.isBogus()) return "en";
    return normalized;
}

// Goes from the closest key to the widest: "de-AT-u-nu-latn" tries itself, then "de-AT", then
// "de". Null means that no key fits.
const qev_ftl::Bundle* choose_bundle(const BundleMap& bundles, std::string_view tag) {
    auto find = [&bundles](std::string_view key) -> const qev_ftl::Bundle* {
        auto it = bundles.find(key);
        return it == bundles.end() ? nullptr : &it->second;
    };
    if (const auto* b = find(tag)) return b;
    std::string_view base = strip_unicode_ext(tag);
    if (const auto* b = find(base)) return b;
    // This comes before the Chinese aliases, so "zh-Hant" takes a "zh" bundle if there is one and
    // goes on to "zh-TW" only without it.
    if (const auto* b = find(primary_subtag(tag))) return b;
    if (base == "zh-SG" || base == "zh-Hans" || base == "zh-Hans-CN") return find("zh-CN");
    if (base == "zh-Hant" || base == "zh-Hant-TW") return find("zh-TW");
    return nullptr;
}

}  // namespace

BundleMap build_bundle(const ResourceTable& resources) {
    BundleMap map;
    for (const auto& pair : resources) {
        qev_ftl::Bundle bundle(bundle_locale(pair.locale));
        bundle.set_isolation(qev_ftl::Isolation::on);
        install_functions(bundle);
        auto resource = std::make_shared<qev_ftl::Resource>(qev_ftl::parse_resource(pair.source));
        // Syntax errors are only logged. The bundle is still added, so the entries that did parse
        // stay usable.
        if (size_t errors = resource->junk_count(); errors > 0) {
            QEV_WARN("qev_l10n", "qev-l10n: {}: {} syntax error(s)", pair.locale, errors);
        }
        bundle.add_resource(std::move(resource));  // a repeated id keeps its first text
        // A locale listed twice keeps its last bundle whole; the texts of the two are not merged.
        map.insert_or_assign(std::string(pair.locale), std::move(bundle));
    }
    return map;
}

// Makes a single attempt: if the bundle chosen for the tag lacks the message, no wider tag is
// tried here. The callers chain further attempts with other tags or maps.
std::optional<std::string> fallback_chain(const BundleMap& bundles, std::string_view tag,
                                          std::string_view id,
                                          const qev_ftl::Arguments& arguments) {
    const qev_ftl::Bundle* bundle = choose_bundle(bundles, tag);
    if (!bundle) return std::nullopt;
    // "save.tip" asks for attribute "tip" of message "save". Without a dot, substr(0, npos) keeps
    // the whole id.
    size_t dot = id.find('.');
    const qev_ftl::Message* message = bundle->find_message(id.substr(0, dot));
    if (!message) return std::nullopt;
    const qev_ftl::Pattern* pattern = nullptr;
    if (dot == std::string_view::npos) {
        if (message->value) pattern = &*message->value;
    } else {
        std::string_view attribute = id.substr(dot + 1);
        for (const auto& a : message->attributes) {
            // The loop runs on after a match, so the last of several attributes with the same name
            // is taken.
            if (a.id.name == attribute) pattern = &a.value;
        }
    }
    if (!pattern) return std::nullopt;
    std::vector<qev_ftl::FormatError> errors;  // placeholders show what failed
    return bundle->format_pattern(*pattern, arguments, errors);
}

std::string missing_message_text(std::string_view id) {
    std::string out = "\u27E8";
    out += id;
    out += "\u27E9";
    return out;
}

// Works byte by byte: the bytes of a multi-byte UTF-8 character never equal an ASCII letter, so
// they pass through unchanged. "Save" becomes "Sávé" plus the suffix.
std::string pseudo_transform(std::string_view text) {
    static constexpr std::pair<char, std::string_view> accents[] = {
        {'A', "\u00C1"}, {'E', "\u00C9"}, {'I', "\u00CD"}, {'O', "\u00D3"},
        {'U', "\u00DA"}, {'Y', "\u00DD"}, {'a', "\u00E1"}, {'e', "\u00E9"},
        {'i', "\u00ED"}, {'o', "\u00F3"}, {'u', "\u00FA"}, {'y', "\u00FD"},
    };
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        auto it = std::find_if(std::begin(accents), std::end(accents),
                               [c](const auto& a) { return a.first == c; });
        if (it != std::end(accents)) {
            out += it->second;
        } else {
            out.push_back(c);
        }
    }
    out += pseudo_suffix;
    return out;
}

std::string strip_isolation_marks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        std::string_view rest = text.substr(i);
        // Both marks take three bytes in UTF-8, hence the step of 3.
        if (rest.starts_with("\u2068") || rest.starts_with("\u2069")) {
            i += 3;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

namespace {

struct PseudoSplit {
    std::string_view tag;
    bool pseudo;
};

// "fr-XA" gives "fr" and true. The tag is a view into the caller's text and must not outlive it.
PseudoSplit split_pseudo(std::string_view locale) {
    if (is_pseudo_tag(locale)) return {locale.substr(0, locale.size() - 3), true};
    return {locale, false};
}

}  // namespace

std::string lookup_in_catalog(const TrCatalog& catalog, const BundleMap& bundles,
                              std::string_view locale, std::string_view key,
                              const qev_ftl::Arguments& arguments) {
    auto [tag, pseudo] = split_pseudo(locale);
    auto found = fallback_chain(bundles, tag, key, arguments);
    if (!found) found = fallback_chain(bundles, catalog.default_locale, key, arguments);
    // The marker names the catalog as well as the key, and it is returned before the pseudo step,
    // so the id stays readable.
    if (!found) return missing_message_text(catalog.name + "::" + std::string(key));
    return pseudo ? pseudo_transform(*found) : std::move(*found);
}

std::string lookup(const Catalogs& catalogs, std::string_view locale, std::string_view id,
                   const qev_ftl::Arguments& arguments) {
    // The last "::" splits, so a catalog name may itself contain one: "a::b::key" is "key" in
    // catalog "a::b".
    if (size_t sep = id.rfind("::"); sep != std::string_view::npos) {
        std::string_view name = id.substr(0, sep);
        const std::pair<const TrCatalog*, BundleMap>* match = nullptr;
        size_t matches = 0;
        for (const auto& entry : catalogs.named) {
            if (entry.first->name == name) {
                match = &entry;
                ++matches;
            }
        }
        // An unknown name and a name shared by several catalogs both end here, as neither points
        // to one catalog.
        if (matches != 1) return missing_message_text(id);
        return lookup_in_catalog(*match->first, match->second, locale, id.substr(sep + 2),
                                 arguments);
    }
    auto [tag, pseudo] = split_pseudo(locale);
    // Both application attempts come before the core ones, so an application text in the fallback
    // locale wins over a core text in the requested one.
    auto found = fallback_chain(catalogs.app_bundles, tag, id, arguments);
    if (!found)
        found = fallback_chain(catalogs.app_bundles, catalogs.fallback_locale, id, arguments);
    if (!found) found = fallback_chain(catalogs.core_bundles, tag, id, arguments);
    if (!found) found = fallback_chain(catalogs.core_bundles, "en", id, arguments);
    if (!found) return missing_message_text(id);
    return pseudo ? pseudo_transform(*found) : std::move(*found);
}

std::string format_in_catalog(Catalogs& catalogs, const TrCatalog& catalog, std::string_view locale,
                              std::string_view key, const qev_ftl::Arguments& arguments) {
    // Catalogs are told apart by address, not name. The list keeps that address, so the catalog
    // must live as long as its entry.
    auto it = std::find_if(catalogs.named.begin(), catalogs.named.end(),
                           [&catalog](const auto& entry) { return entry.first == &catalog; });
    if (it == catalogs.named.end()) {
        catalogs.named.emplace_back(&catalog, build_bundle(catalog.resources));
        it = std::prev(catalogs.named.end());
    }
    return lookup_in_catalog(catalog, it->second, locale, key, arguments);
}

}  // namespace qev_l10n
