// Window size classes: the width and height buckets that adaptive pieces
// follow, and the unknown class a window has before its first size report.
//
// A class is two codes kept height first, width second. Each boundary belongs
// to the upper bucket (600.0 is Medium, 599.9 is Compact). A height code of
// 255 means unknown, whatever the width code holds.
#pragma once

#include <cstdint>
#include <string>

namespace qev_core::ambient {

enum class WidthClass : uint8_t {
    Compact = 0,
    Medium = 1,
    Expanded = 2,
    Large = 3,
    ExtraLarge = 4
};
enum class HeightClass : uint8_t { Compact = 0, Medium = 1, Expanded = 2 };

inline constexpr uint8_t kUnknownHeightCode = 255;

struct SizeClass {
    uint8_t height = kUnknownHeightCode;
    uint8_t width = 0;

    static constexpr SizeClass unknown() noexcept { return SizeClass{}; }
    static constexpr SizeClass of(HeightClass h, WidthClass w) noexcept {
        return SizeClass{static_cast<uint8_t>(h), static_cast<uint8_t>(w)};
    }
    constexpr bool is_known() const noexcept { return height != kUnknownHeightCode; }

    // Two unknown classes are equal whatever their width codes hold.
    friend constexpr bool operator==(SizeClass a, SizeClass b) noexcept {
        if (!a.is_known() || !b.is_known()) return a.is_known() == b.is_known();
        return a.height == b.height && a.width == b.width;
    }
};

// The class of a window of that size in points: the one bucket computation
// for every window and toolkit. A size that is not a number gives Compact.
SizeClass size_class_for(double width, double height) noexcept;

// Bucket names ("Compact", "Medium", ...); a code outside the table gives "Unknown".
const char* width_name(uint8_t code) noexcept;
const char* height_name(uint8_t code) noexcept;
// "SizeClass { width: Medium, height: Compact }"; "SizeClass unknown" for the
// unknown class.
std::string describe(SizeClass size_class);

}  // namespace qev_core::ambient
