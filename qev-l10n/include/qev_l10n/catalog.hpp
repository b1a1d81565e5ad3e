// Catalogs and message lookup.
//
// Terms
// - A resource table is a fixed list of (locale tag, Fluent source) pairs;
//   `build_bundle` turns it into a bundle map keyed by the tag as written.
// - Message ids: "key", "key.attribute" (split at the first "."), and
//   "namespace::key" (split at the last "::"), which addresses the named
//   catalog of that name and no other.
// - A lookup always yields text: the formatted message, or the id between
//   U+27E8 and U+27E9 when no catalog has it. Nothing is logged for that.
//
// Order of a lookup without a namespace: the application's bundles with the
// locale, then with the application's fallback locale, then the core
// bundles with the locale, then the core's "en". In one bundle map only the
// chosen bundle is asked (see `fallback_chain`).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qev_ftl/bundle.hpp"

namespace qev_l10n {

struct ResourcePair {
    std::string_view locale;
    std::string_view source;
};
using ResourceTable = std::vector<ResourcePair>;

using BundleMap = std::map<std::string, qev_ftl::Bundle, std::less<>>;

// A catalog that messages may name: "name::key".
struct TrCatalog {
    std::string name;
    std::string default_locale;
    ResourceTable resources;
};

// Bundles for every pair of the table, isolation on, with NUMBER, DATETIME
// and the locale's number formatting; a later pair with the same tag
// replaces an earlier one. A source with syntax errors logs a warning
// ("qev-l10n: TAG: N syntax error(s)", target qev_l10n) and keeps what parsed.
BundleMap build_bundle(const ResourceTable& resources);

// Formats `id` ("key" or "key.attribute") from the one bundle the map gives
// for the tag: the tag, the tag without its "-u-" extension, its primary
// subtag, or its Chinese alias ("zh-SG", "zh-Hans", "zh-Hans-CN" read as
// "zh-CN"; "zh-Hant", "zh-Hant-TW" as "zh-TW"). Nothing when that bundle
// lacks the message, the attribute, or a value.
std::optional<std::string> fallback_chain(const BundleMap& bundles, std::string_view tag,
                                          std::string_view id, const qev_ftl::Arguments& arguments);

// The catalogs a lookup consults.
struct Catalogs {
    std::string fallback_locale = "en";
    BundleMap app_bundles;
    BundleMap core_bundles;
    // Named catalogs by the identity of their record, in registration order.
    std::vector<std::pair<const TrCatalog*, BundleMap>> named;
};

std::string lookup(const Catalogs& catalogs, std::string_view locale, std::string_view id,
                   const qev_ftl::Arguments& arguments);

// The named catalog's bundles with the locale, then with its default locale;
// "⟨name::key⟩" when neither has the key.
std::string lookup_in_catalog(const TrCatalog& catalog, const BundleMap& bundles,
                              std::string_view locale, std::string_view key,
                              const qev_ftl::Arguments& arguments);

// Registers the catalog on first use (bundles built from its table), then
// looks the key up in it.
std::string format_in_catalog(Catalogs& catalogs, const TrCatalog& catalog, std::string_view locale,
                              std::string_view key, const qev_ftl::Arguments& arguments);

// "⟨" id "⟩".
std::string missing_message_text(std::string_view id);

// Accents the vowels A E I O U Y a e i o u y and appends " ・ロング".
std::string pseudo_transform(std::string_view text);

// The text without any U+2068 or U+2069.
std::string strip_isolation_marks(std::string_view text);

// The framework's own messages: 44 keys in "en", "fr", "es", "de", "ja",
// "zh" and "ar".
const ResourceTable& core_catalog();

}  // namespace qev_l10n
