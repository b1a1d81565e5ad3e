#include "context/strings.hpp"

#include <algorithm>

#include "qev_fluent/tr_message.hpp"

namespace qevapp {

const qev_l10n::ResourceTable& app_catalog() {
    static const qev_l10n::ResourceTable table{{"en", english_catalog_source()}};
    return table;
}

bool is_genre_key(std::string_view key) {
    const auto keys = genre_message_keys();
    return std::binary_search(keys.begin(), keys.end(), key);
}

std::string text_of(std::string_view key) {
    return qev_fluent::tr(qev_fluent::TrMessage::make(key));
}

}  // namespace qevapp
