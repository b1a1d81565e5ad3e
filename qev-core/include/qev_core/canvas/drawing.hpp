// The drawing of a canvas node: an ordered list of drawing operations in the
// canvas's own points (x to the right, y downwards). The core hands a list
// to the toolkit with the native tree's set-drawing operation, as a
// `qev::AnyValue` holding `std::vector<DrawOp>`; the toolkit flattens it once
// and replays the flat form on every frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/rgba.hpp"
#include "qev_core/layout/geometry.hpp"

namespace qev_core::canvas {

// Colours are the system's one colour type, `qev::Rgba`: channels are
// nominally 0..1, and values outside are clamped when drawn. Points are the
// layout's `qev_core::Point`.

struct Rectangle {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};
struct RoundedRectangle {
    double radius = 0.0;
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};
// The ellipse inscribed in the box.
struct Ellipse {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};
// Angles in degrees, clockwise from the positive x axis, on the circle of
// diameter min(w, h) centred in the box.
struct Arc {
    double start = 0.0, sweep = 0.0;
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};
struct Line {
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};
struct Polygon {
    std::vector<Point> points;
};

struct MoveTo {
    double x = 0.0, y = 0.0;
};
struct LineTo {
    double x = 0.0, y = 0.0;
};
struct QuadTo {
    double cx = 0.0, cy = 0.0, x = 0.0, y = 0.0;
};
struct CubicTo {
    double c1x = 0.0, c1y = 0.0, c2x = 0.0, c2y = 0.0, x = 0.0, y = 0.0;
};
struct Close {};
using PathElement = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

struct Path {
    std::vector<PathElement> elements;
    bool even_odd = false;
};

using Shape = std::variant<Rectangle, RoundedRectangle, Ellipse, Arc, Line, Polygon, Path>;

struct GradientStop {
    double offset = 0.0;
    qev::Rgba colour;
};

// Gradient geometry is relative to the bounding box of the painted shape:
// (0, 0) its top-left corner, (1, 1) its bottom-right corner.
struct Solid {
    qev::Rgba colour;
};
struct LinearGradient {
    std::vector<GradientStop> stops;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};
struct RadialGradient {
    std::vector<GradientStop> stops;
    double cx = 0.0, cy = 0.0, radius = 0.0;
};
using Paint = std::variant<Solid, LinearGradient, RadialGradient>;

enum class LineCap : uint8_t { butt = 0, round = 1, square = 2 };
enum class LineJoin : uint8_t { miter = 0, round = 1, bevel = 2 };

struct StrokeStyle {
    double width = 1.0;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miter_limit = 10.0;
    std::vector<double> dashes;
    double dash_offset = 0.0;

    // Default: butt caps, miter joins, no dashes and a miter limit of exactly
    // 10 (the width and dash offset do not count).
    bool is_default() const noexcept {
        return cap == LineCap::butt && join == LineJoin::miter && dashes.empty() &&
               miter_limit == 10.0;
    }
};

enum class HorizontalAlign : uint8_t { start = 0, centre = 1, end = 2 };
enum class VerticalAlign : uint8_t { top = 0, middle = 1, baseline = 2, bottom = 3 };

struct FillShape {
    Shape shape;
    Paint paint;
};
struct StrokeShape {
    Shape shape;
    StrokeStyle style;
    Paint paint;
};
struct DrawText {
    std::string text;
    std::optional<std::string> family;
    uint8_t italic = 0;             // non-zero: italic
    std::optional<uint8_t> weight;  // the framework's font weight index 0..8
    double x = 0.0, y = 0.0;
    double size = 12.0;
    qev::Rgba colour;
    HorizontalAlign h_align = HorizontalAlign::start;
    VerticalAlign v_align = VerticalAlign::top;
};
// The shape drawn once at each point, translated by it; stroked when a style
// is present, else filled.
struct RepeatShape {
    Shape shape;
    std::vector<Point> points;
    std::optional<StrokeStyle> style;
    Paint paint;
};
// An image the core's image requests decoded and keep under `image_key`.
struct DrawImage {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    uint64_t image_key = 0;
    double opacity = 1.0;
};
struct ClipShape {
    Shape shape;
};
struct Save {};
struct Restore {};
// x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
struct Transform {
    double xx = 1.0, yx = 0.0, xy = 0.0, yy = 1.0, x0 = 0.0, y0 = 0.0;
};

using DrawOp = std::variant<FillShape, StrokeShape, DrawText, RepeatShape, DrawImage, ClipShape,
                            Save, Restore, Transform>;
using Drawing = std::vector<DrawOp>;

}  // namespace qev_core::canvas
