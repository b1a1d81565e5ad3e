// Points, sizes, proposals and rectangles of the layout protocol: plain f64 points,
// y growing downwards. An absent member of a ProposedSize means the layout is
// unconstrained along that axis.
#pragma once

#include <optional>

namespace qev_core {

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;

    friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct ProposedSize {
    std::optional<double> width;
    std::optional<double> height;

    static constexpr ProposedSize unconstrained() noexcept { return {}; }
    static constexpr ProposedSize exactly(double w, double h) noexcept { return {w, h}; }

    friend constexpr bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    constexpr Size size() const noexcept { return Size{width, height}; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace qev_core
