// The application's string catalog: the English Fluent text that the build
// embeds from locales/en/lirra.ftl, and the keys of its genre messages,
// taken from the same file when the program is built.
#pragma once

#include <span>
#include <string_view>

#include "qev_l10n/catalog.hpp"

namespace qevapp {

// The Fluent source of "locales/en" as shipped.
std::string_view english_catalog_source();
// The "tag_…" keys of that source in ascending byte order.
std::span<const std::string_view> genre_message_keys();

// The catalog the application hands to the framework at launch.
const qev_l10n::ResourceTable& app_catalog();

// Whether the catalog has a genre message with this key.
bool is_genre_key(std::string_view key);

}  // namespace qevapp
