// Measure keys, the frame tolerance and the per-node measure cache.
#include "qev_core/frame/layout_state.hpp"

#include <cmath>
#include <limits>

namespace qev_core::frame {

// Turns dimensions into whole-number cache keys, tells whether a frame moved enough to matter, and
// keeps a small cache of measured sizes. Keys count tenths, so 119.96 and 120.04 both become 1200
// and share an entry. An absent dimension takes the largest key; zero, negatives and NaN take 0.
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
    // A difference exactly equal to the tolerance counts as unchanged.
    const auto changed = [](double a, double b) { return std::fabs(a - b) > frame_tolerance; };
    return changed(applied->x, next.x) || changed(applied->y, next.y) ||
           changed(applied->width, next.width) || changed(applied->height, next.height);
}

std::optional<Size> MeasureCache::find(uint64_t width_key, uint64_t height_key) const noexcept {
    for (const MeasureCacheEntry& e : entries_) {
        if (e.width_key == width_key && e.height_key == height_key) return e.size;
    }
    return std::nullopt;
}

void MeasureCache::store(uint64_t width_key, uint64_t height_key, Size size) {
    // A full cache is emptied whole. Pairs are not checked for duplicates, and find returns the
    // oldest match, so look a pair up before storing it.
    if (entries_.size() >= capacity) entries_.clear();
    entries_.push_back(MeasureCacheEntry{width_key, height_key, size});
}

}  // namespace qev_core::frame
