// The quantities the layout passes compare by: measure keys quantised to
// tenths, the quarter-point tolerance that decides whether a widget moves,
// and right-to-left mirroring.
#pragma once

#include <cstdint>
#include <optional>

#include "qev_core/layout/geometry.hpp"

namespace qev_core::frame {

// A proposed dimension quantised to tenths: round(10 × d) with halves away
// from zero; negative and NaN give 0, values beyond the largest 64-bit
// integer and an absent (unconstrained) dimension give all ones. Two
// proposals that agree to a tenth share a cache entry.
uint64_t measure_key(std::optional<double> dimension) noexcept;

// The tolerance below which a frame change does not move a widget.
inline constexpr double frame_tolerance = 0.25;

// True when `next` differs from `applied` by more than the tolerance on any
// member, or nothing was applied yet.
bool frame_differs(const std::optional<Rect>& applied, const Rect& next) noexcept;

// x mirrored within a container of the given width, for right-to-left text.
constexpr Rect mirrored(Rect r, double container_width) noexcept {
    return Rect{container_width - r.x - r.width, r.y, r.width, r.height};
}

}  // namespace qev_core::frame
