// Bucket computation and names of window size classes.
#include "qev_core/ambient/size_class.hpp"

namespace qev_core::ambient {

// Sorts a window's width and height into separate buckets and turns the resulting codes back into
// text. Each lower bound is inclusive: 840 by 480 gives Expanded width and Medium height, while a
// width of 839.9 stays Medium. The name functions take raw codes, so describe can pass them the
// fields of a SizeClass directly.
SizeClass size_class_for(double width, double height) noexcept {
    // Tested from the top, so that a NaN falls through to Compact.
    const WidthClass w = width >= 1600   ? WidthClass::ExtraLarge
                         : width >= 1200 ? WidthClass::Large
                         : width >= 840  ? WidthClass::Expanded
                         : width >= 600  ? WidthClass::Medium
                                         : WidthClass::Compact;
    const HeightClass h = height >= 900   ? HeightClass::Expanded
                          : height >= 480 ? HeightClass::Medium
                                          : HeightClass::Compact;
    return SizeClass::of(h, w);
}

// A code above 4 yields a name as well, so the result can be appended without a null check.
const char* width_name(uint8_t code) noexcept {
    switch (code) {
        case 0:
            return "Compact";
        case 1:
            return "Medium";
        case 2:
            return "Expanded";
        case 3:
            return "Large";
        case 4:
            return "ExtraLarge";
        default:
            return "Unknown";
    }
}

// Heights stop at code 2, so 3 and 4, which are valid widths, are Unknown here.
const char* height_name(uint8_t code) noexcept {
    switch (code) {
        case 0:
            return "Compact";
        case 1:
            return "Medium";
        case 2:
            return "Expanded";
        default:
            return "Unknown";
    }
}

std::string describe(SizeClass size_class) {
    if (!size_class.is_known()) return "SizeClass unknown";
    return std::string("SizeClass { width: ") + width_name(size_class.width) +
           ", height: " + height_name(size_class.height) + " }";
}

}  // namespace qev_core::ambient
