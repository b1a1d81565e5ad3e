// The layout state each node record keeps: its frames, its declared content
// size, and the measure and baseline caches of the layout passes.
//
// Invariants:
// 1. The caches are consulted only while `needs_layout` is clear.
// 2. `measure_cache` holds at most four proposals; storing a fifth empties it
//    first, so only the newest remains.
// 3. `frame` is the layout frame that reads (node_frame, scrolling) use;
//    `applied_frame` is the frame the widget was last moved to. A widget moves
//    only when the new frame differs from `applied_frame` by more than 0.25 on
//    some member, so many small steps still reach the widget once they add up.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qev_core/layout/geometry.hpp"

namespace qev_core::frame {

// A proposed dimension quantised to tenths: round(10 × d) with halves away
// from zero; negative and NaN give 0, values beyond the largest 64-bit
// integer and an absent (unconstrained) dimension give all ones.
uint64_t measure_key(std::optional<double> dimension) noexcept;

// The tolerance below which a frame change does not move a widget.
inline constexpr double frame_tolerance = 0.25;

// True when `next` differs from `applied` by more than the tolerance on any
// member, or nothing was applied yet.
bool frame_differs(const std::optional<Rect>& applied, const Rect& next) noexcept;

struct MeasureCacheEntry {
    uint64_t width_key = 0;
    uint64_t height_key = 0;
    Size size;
};

class MeasureCache {
public:
    static constexpr std::size_t capacity = 4;

    std::optional<Size> find(uint64_t width_key, uint64_t height_key) const noexcept;
    void store(uint64_t width_key, uint64_t height_key, Size size);
    void clear() noexcept { entries_.clear(); }
    const std::vector<MeasureCacheEntry>& entries() const noexcept { return entries_; }

private:
    std::vector<MeasureCacheEntry> entries_;
};

struct BaselineCache {
    bool computed = false;
    uint64_t width_key = 0;
    uint64_t height_key = 0;
    std::optional<double> result;
};

struct NodeLayoutState {
    std::optional<Rect> frame;
    std::optional<Rect> applied_frame;
    std::optional<Size> content_size;
    MeasureCache measure_cache;
    BaselineCache baseline_cache;
    bool needs_layout = true;

    // Marks the node for re-measuring: the measure cache goes, the baseline
    // cache stays (it is bypassed until the node is measured again).
    void invalidate() noexcept {
        needs_layout = true;
        measure_cache.clear();
    }
};

// x mirrored within a container of the given width, for right-to-left text.
constexpr Rect mirrored(Rect r, double container_width) noexcept {
    return Rect{container_width - r.x - r.width, r.y, r.width, r.height};
}

}  // namespace qev_core::frame
