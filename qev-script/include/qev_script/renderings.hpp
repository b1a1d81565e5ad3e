// How automation failure messages show the values they embed. Quoted text is
// `qev::debug_quoted` ("tb-play" with its quotes, `"` as \"); optional
// values read None or Some(...); accessibility roles read by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qev_script {

// "None" without a rendering, else "Some(" + rendering + ")".
std::string some_or_none(std::optional<std::string_view> rendering);
// An optional text: None, or Some with the text quoted (Some("Play")).
std::string optional_quoted(const std::optional<std::string>& text);

// A node's role as the accessibility audit compares it: a tag and a heading
// level that only `Heading` uses.
struct AccessibilityRole {
    enum class Tag : uint8_t {
        None = 0,
        Button = 1,
        Toggle = 2,
        Slider = 3,
        TextInput = 4,
        Heading = 5,
        Image = 6,
        Meter = 7,
        Group = 8,
        Tree = 9,
        TreeItem = 10,
    };

    Tag tag = Tag::None;
    uint8_t level = 0;

    friend bool operator==(const AccessibilityRole&, const AccessibilityRole&) = default;
};

// The tag's name, "Heading(2)" for a heading; a tag byte outside the table
// reads "Unknown".
std::string describe(AccessibilityRole role);

}  // namespace qev_script
