/*
 * Renders optional values and accessibility roles as text, with an absent value as None and a
 * present one wrapped in Some(...).
 */
#include "qev_script/renderings.hpp"

#include <fmt/format.h>

#include <array>

#include "qev/quoted.hpp"

namespace qev_script {

std::string some_or_none(std::optional<std::string_view> rendering) {
    if (!rendering) return "None";
    return fmt::format("Some({})", *rendering);
}

std::string optional_quoted(const std::optional<std::string>& text) {
    if (!text) return some_or_none(std::nullopt);
    return some_or_none(qev::debug_quoted(*text));
}

std::string describe(AccessibilityRole role) {
    using Tag = AccessibilityRole::Tag;
    // Indexed by the numeric tag, so the order must follow AccessibilityRole::Tag; a tag of 11 or
    // more gives "Unknown". Heading returns earlier, with its level.
    static constexpr std::array<std::string_view, 11> names = {
        "None",  "Button", "Toggle", "Slider", "TextInput", "Heading",
        "Image", "Meter",  "Group",  "Tree",   "TreeItem"};
    if (role.tag == Tag::Heading) return fmt::format("Heading({})", role.level);
    const auto tag = static_cast<size_t>(role.tag);
    if (tag >= names.size()) return "Unknown";
    return std::string(names[tag]);
}

}  // namespace qev_script
