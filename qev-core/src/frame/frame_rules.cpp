// Measure keys and the frame tolerance.
#include "qev_core/frame/frame_rules.hpp"

#include <cmath>
#include <limits>

namespace qev_core::frame {

uint64_t measure_key(std::optional<double> dimension) noexcept {
    constexpr uint64_t unconstrained = std::numeric_limits<uint64_t>::max();
    if (!dimension) return unconstrained;
    const double scaled = std::round(*dimension * 10.0);  // halves away from zero
    if (std::isnan(scaled) || scaled <= 0.0) return 0;
    // 2^64 is exact as a double; anything at or above it saturates.
    if (scaled >= 18446744073709551616.0) return unconstrained;
    return static_cast<uint64_t>(scaled);
}

bool frame_differs(const std::optional<Rect>& applied, const Rect& next) noexcept {
    if (!applied) return true;
    const auto changed = [](double a, double b) { return std::fabs(a - b) > frame_tolerance; };
    return changed(applied->x, next.x) || changed(applied->y, next.y) ||
           changed(applied->width, next.width) || changed(applied->height, next.height);
}

}  // namespace qev_core::frame
