// Layout arithmetic: plain f64 without rounding. Maxima and minima ignore an
// operand that is not a number, so clamping at 0 turns NaN into 0.
#pragma once

#include <cmath>
#include <optional>

#include "qev_core/layout/axis.hpp"
#include "qev_core/layout/geometry.hpp"

namespace qev_core::layout::detail {

// The result is NaN only when both operands are. Equal operands return the first.
inline double max_of(double a, double b) noexcept {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? b : a;
}

inline double min_of(double a, double b) noexcept {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

// Zero is the first operand, so a negative zero comes out as plain 0.0, just as NaN and negative
// values do.
inline double at_least_zero(double x) noexcept {
    return max_of(0.0, x);
}

// The main axis is the width for Horizontal and the height otherwise; cross_of picks the other
// one, so a layout can be written once for both directions.
inline double main_of(Axis axis, Size s) noexcept {
    return axis == Axis::Horizontal ? s.width : s.height;
}
inline double cross_of(Axis axis, Size s) noexcept {
    return axis == Axis::Horizontal ? s.height : s.width;
}
// An empty dimension stays empty, which keeps "no proposal" distinct from a proposal of 0.
inline std::optional<double> main_of(Axis axis, ProposedSize p) noexcept {
    return axis == Axis::Horizontal ? p.width : p.height;
}
inline std::optional<double> cross_of(Axis axis, ProposedSize p) noexcept {
    return axis == Axis::Horizontal ? p.height : p.width;
}
// The inverse of the two accessors above: main 30 and cross 50 become width 30 and height 50 when
// horizontal, and width 50 and height 30 when vertical.
inline ProposedSize proposal_along(Axis axis, std::optional<double> main,
                                   std::optional<double> cross) noexcept {
    return axis == Axis::Horizontal ? ProposedSize{main, cross} : ProposedSize{cross, main};
}
inline Size size_along(Axis axis, double main, double cross) noexcept {
    return axis == Axis::Horizontal ? Size{main, cross} : Size{cross, main};
}

}  // namespace qev_core::layout::detail
