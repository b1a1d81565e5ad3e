/*
 * Builds the catalog table once, on the first call, and finds genre keys by binary search, which
 * gives wrong answers unless the keys are sorted.
 */
#include "context/strings.hpp"

#include <algorithm>

namespace qevapp {

const qev_l10n::ResourceTable& app_catalog() {
    static const qev_l10n::ResourceTable table{{"en", english_catalog_source()}};
    return table;
}

bool is_genre_key(std::string_view key) {
    const auto keys = genre_message_keys();
    return std::binary_search(keys.begin(), keys.end(), key);
}

}  // namespace qevapp
