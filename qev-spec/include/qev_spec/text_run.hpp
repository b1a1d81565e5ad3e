// Styled text: the font record of a label and of each styled run, and the run
// itself, a byte range of a label's plain text with its styling.
//
// Labels hand their runs to the toolkit inside property values and updates;
// the toolkit reads them only as exactly these types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "qev/rgba.hpp"

namespace qev_spec {

// Red, green, blue and alpha, each from 0 to 1.
using Rgba = qev::Rgba;

// Weight index 255: the preset's own weight; 6 is bold.
inline constexpr uint8_t kDefaultWeight = 255;
inline constexpr uint8_t kBoldWeight = 6;

// The text styles of labels and runs, each a font preset with its size and
// default weight. The number of each is the preset word a font record
// carries; a toolkit sets any other number in the body style.
enum class TextStyle : uint64_t {
    Display = 0,       // 26 points
    Title = 1,         // 22 points
    Subtitle = 2,      // 17 points
    Heading = 3,       // 15 points
    Strong = 4,        // 13 points, semibold
    Small = 5,         // 11 points
    Body = 6,          // 13 points, the default
    Secondary = 7,     // 12 points
    SectionTitle = 8,  // 10 points, the title above a page section
    Detail = 9,        // 10 points
    Fine = 10,         // 10 points
    Sized = 11,        // the font's own `size`
    Family = 12,       // the font's own `size` and `family`
};

struct LabelFont {
    TextStyle preset = TextStyle::Body;
    double size = 0.0;  // points
    std::string family;
    double scale = 1.0;  // runs only; a label's own font carries 1.0
    bool italic = false;
    bool tabular_numbers = false;
    bool monospace = false;  // runs only
    uint8_t weight = kDefaultWeight;
    friend bool operator==(const LabelFont&, const LabelFont&) = default;
};

struct TextRun {
    std::optional<Rgba> foreground;
    std::optional<Rgba> background;
    LabelFont font;
    std::optional<std::string> link;
    std::size_t start = 0;  // byte offsets into the text, end exclusive
    std::size_t end = 0;
    bool strikethrough = false;
    bool underline = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

}  // namespace qev_spec
