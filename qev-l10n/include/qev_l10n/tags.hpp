// Locale tags as plain text: normalising, cutting and negotiating them.
// Tags compare byte for byte after "_" is read as "-"; nothing else changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev_l10n/catalog.hpp"

namespace qev_l10n {

// Every "_" replaced by "-", nothing more.
std::string normalize_tag(std::string_view tag);

// The tag cut before its first "-u-" (the whole tag when there is none).
std::string_view strip_unicode_ext(std::string_view tag);

// The tag up to its first "-" (the whole tag when there is none).
std::string_view primary_subtag(std::string_view tag);

// True when the tag is longer than 2 bytes and ends in "-XA".
bool is_pseudo_tag(std::string_view tag);

// The first candidate, normalised, that the map holds under the tag itself,
// the tag without its Unicode extension, or its primary subtag; or that is a
// pseudo-locale tag. Yields the full normalised candidate, not the key that
// matched.
std::optional<std::string> negotiate(const std::vector<std::string>& candidates,
                                     const BundleMap& bundles);

}  // namespace qev_l10n
