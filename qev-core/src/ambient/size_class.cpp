// Bucket computation and names of window size classes. The buckets are the
// window-root handler's, so that both places answer the same class.
#include "qev_core/ambient/size_class.hpp"

#include "qev_core/hooks/window_root.hpp"

namespace qev_core::ambient {

uint8_t width_code_for(double width) noexcept {
    return hooks::size_class_for(width, 0.0).width;
}

uint8_t height_code_for(double height) noexcept {
    return hooks::size_class_for(0.0, height).height;
}

SizeClass size_class_for(double width, double height) noexcept {
    const hooks::WindowSizeClass c = hooks::size_class_for(width, height);
    return SizeClass{c.height, c.width};
}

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
