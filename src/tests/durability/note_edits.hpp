// The note edits of the kill test: the station they are made on and the
// text of each numbered edit, shared by the writer program and the test.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qev_model/app_records/records.hpp"

namespace lirra_durability {

// The station whose note is edited; it need not be in any catalog.
inline qev_model::Bytes edited_station() {
    qev_model::Bytes uuid(16, 0x5e);
    uuid[15] = 0x01;
    return uuid;
}

// "edit <n>", a line break and a filler of 0 to 6999 bytes whose length and
// letter follow from the number, so that a text spans several database pages
// and a torn or mixed write does not read as any edit.
inline std::string edit_text(uint64_t n) {
    std::string text = "edit " + std::to_string(n) + "\n";
    text.append(static_cast<size_t>((n * 2654435761u) % 7000), static_cast<char>('a' + n % 26));
    return text;
}

// The number of an edit's text; nothing for any other text.
inline std::optional<uint64_t> edit_number(std::string_view text) {
    constexpr std::string_view prefix = "edit ";
    if (!text.starts_with(prefix)) return std::nullopt;
    const char* first = text.data() + prefix.size();
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), n);
    if (ec != std::errc() || end == first) return std::nullopt;
    if (edit_text(n) != text) return std::nullopt;
    return n;
}

}  // namespace lirra_durability
