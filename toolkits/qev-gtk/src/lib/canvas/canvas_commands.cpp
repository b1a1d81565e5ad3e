// Flattening a canvas drawing into its command buffer: fixed nine-word
// records plus one text per record that carries variable-length data.
// Pure: no GTK call.
#include <charconv>
#include <cmath>
#include <limits>

#include "lib/canvas/canvas.hpp"
#include "qev/overloaded.hpp"

namespace qev_gtk {
namespace {

namespace cv = qev_core::canvas;

using qev::Overloaded;

// All 32 bits set, the value pack_colour gives for white at full alpha; a double holds it exactly.
// It fills the colour word of a shape whose real paint is the gradient record written before it.
constexpr double kOpaqueWhite = 4294967295.0;

// Records and texts are two separate streams with no index joining them. A text belongs to its
// record only by order, so a record kind that carries a text must push one each time, even an
// empty one, or later texts would pair with the wrong records.
struct Writer {
    CanvasCommands out;

    // Appends exactly nine words, the op number and eight values, and unused words stay 0. Record
    // n therefore starts at word 9 * n, so record 2 starts at word 18.
    void record(CanvasOp op, double w1 = 0, double w2 = 0, double w3 = 0, double w4 = 0,
                double w5 = 0, double w6 = 0, double w7 = 0, double w8 = 0) {
        out.records.insert(out.records.end(),
                           {static_cast<double>(op), w1, w2, w3, w4, w5, w6, w7, w8});
    }
    void text(std::string s) { out.strings.push_back(std::move(s)); }
};

// Maps 0..1 to 0..255 by truncation, so 0.5 gives 127. NaN and out-of-range values are handled
// before the cast, because converting a double that does not fit an unsigned integer is undefined;
// NaN needs its own test since it fails both comparisons.
uint32_t channel(double c) noexcept {
    if (std::isnan(c) || c < 0.0) return 0;
    if (c > 1.0) return 255;
    return static_cast<uint32_t>(c * 255.0);
}

// Points (1, 2) and (3.5, 4) become "1,2 3.5,4"; no points give an empty text.
std::string point_list(const std::vector<qev_core::Point>& points) {
    std::string s;
    for (const qev_core::Point& p : points) {
        if (!s.empty()) s += ' ';
        s += canvas_number_text(p.x);
        s += ',';
        s += canvas_number_text(p.y);
    }
    return s;
}

// Writes each element as its letter and numbers, all parted by single spaces: a move to (0, 0), a
// line to (10, 5) and a close give "M 0 0 L 10 5 Z".
std::string path_data(const std::vector<cv::PathElement>& elements) {
    std::string s;
    auto item = [&](char command, std::initializer_list<double> numbers) {
        if (!s.empty()) s += ' ';
        s += command;
        for (double n : numbers) {
            s += ' ';
            s += canvas_number_text(n);
        }
    };
    for (const cv::PathElement& e : elements) {
        // There is no catch-all handler, so a new element kind fails to compile until it gets its
        // own letter here.
        std::visit(Overloaded{
                       [&](const cv::MoveTo& m) {
                           item('M', {m.x, m.y});
                       },
                       [&](const cv::LineTo& l) {
                           item('L', {l.x, l.y});
                       },
                       [&](const cv::QuadTo& q) {
                           item('Q', {q.cx, q.cy, q.x, q.y});
                       },
                       [&](const cv::CubicTo& c) {
                           item('C', {c.c1x, c.c1y, c.c2x, c.c2y, c.x, c.y});
                       },
                       [&](const cv::Close&) { item('Z', {}); },
                   },
                   e);
    }
    return s;
}

// Each stop is its offset, a comma and eight hex digits with alpha first: opaque red at 0.5 gives
// "0.5,ffff0000".
std::string stop_list(const std::vector<cv::GradientStop>& stops) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (const cv::GradientStop& stop : stops) {
        if (!s.empty()) s += ' ';
        s += canvas_number_text(stop.offset);
        s += ',';
        const uint32_t packed = pack_colour(stop.colour);
        // Goes from the top four bits down and keeps leading zeros, so the colour is eight digits
        // wide even at alpha 0. The shift has to be signed, since the loop ends when it reaches
        // -4.
        for (int shift = 28; shift >= 0; shift -= 4) s += digits[(packed >> shift) & 0xF];
    }
    return s;
}

std::string dash_list(const std::vector<double>& dashes) {
    std::string s;
    for (double d : dashes) {
        if (!s.empty()) s += ' ';
        s += canvas_number_text(d);
    }
    return s;
}

// Family names travel in one text; the separators U+001E and U+001F become
// spaces.
std::string family_text(const std::optional<std::string>& family) {
    // No family gives an empty text rather than none, because the font record is still owed its
    // text.
    if (!family) return {};
    std::string s = *family;
    for (char& c : s)
        if (c == '\x1e' || c == '\x1f') c = ' ';
    return s;
}

// Ordinary minimum and maximum, skipping values that are not numbers; 0 when
// neither is a number.
struct Extent {
    double lo = 0.0, hi = 0.0;
};
// The ends may come in either order: 8 and 3 give lo 3, hi 8. With one NaN both ends take the
// other value, so the size worked out from them is 0 and not NaN.
Extent extent(double a, double b) {
    if (std::isnan(a)) return std::isnan(b) ? Extent{} : Extent{b, b};
    if (std::isnan(b)) return Extent{a, a};
    return Extent{std::fmin(a, b), std::fmax(a, b)};
}

// The paint's records; answers the colour word of the shape record.
double paint_records(Writer& w, const cv::Paint& paint) {
    // A solid paint writes nothing and travels in the colour word alone. A gradient writes its own
    // record and stop text, so callers run this before they write the shape record it applies to.
    return std::visit(Overloaded{
                          [&](const cv::Solid& s) -> double { return pack_colour(s.colour); },
                          [&](const cv::LinearGradient& g) -> double {
                              // Word 5 is the number of stops and word 6 tells the kinds apart, 0
                              // for linear and 1 for radial. Words 1 to 4 hold the two end points
                              // here, but centre, radius and a 0 for a radial gradient.
                              w.record(CanvasOp::gradient, g.x0, g.y0, g.x1, g.y1,
                                       static_cast<double>(g.stops.size()), 0);
                              w.text(stop_list(g.stops));
                              return kOpaqueWhite;
                          },
                          [&](const cv::RadialGradient& g) -> double {
                              w.record(CanvasOp::gradient, g.cx, g.cy, g.radius, 0,
                                       static_cast<double>(g.stops.size()), 1);
                              w.text(stop_list(g.stops));
                              return kOpaqueWhite;
                          },
                      },
                      paint);
}

void style_record(Writer& w, const cv::StrokeStyle& style) {
    // A stroke with no style record before it has the default style. The line width is not part of
    // this record; it goes into word 7 of the shape record and is sent either way.
    if (style.is_default()) return;
    w.record(CanvasOp::stroke_style, static_cast<double>(style.cap),
             static_cast<double>(style.join), style.miter_limit, style.dash_offset,
             static_cast<double>(style.dashes.size()));
    w.text(dash_list(style.dashes));
}

enum class Form { fill, stroke };

// Every shape keeps the same places: geometry from word 1, line width in word 7, colour in word 8.
// Arc and line have only a stroke op, so they give that op for either form; a fill passes width 0.
void shape_record(Writer& w, const cv::Shape& shape, Form form, double width, double colour) {
    const bool stroke = form == Form::stroke;
    std::visit(
        Overloaded{
            [&](const cv::Rectangle& r) {
                w.record(stroke ? CanvasOp::stroke_rectangle : CanvasOp::fill_rectangle, r.x, r.y,
                         r.w, r.h, 0, 0, width, colour);
            },
            [&](const cv::RoundedRectangle& r) {
                w.record(
                    stroke ? CanvasOp::stroke_rounded_rectangle : CanvasOp::fill_rounded_rectangle,
                    r.x, r.y, r.w, r.h, r.radius, 0, width, colour);
            },
            [&](const cv::Ellipse& e) {
                w.record(stroke ? CanvasOp::stroke_ellipse : CanvasOp::fill_ellipse, e.x, e.y, e.w,
                         e.h, 0, 0, width, colour);
            },
            [&](const cv::Arc& a) {
                w.record(CanvasOp::stroke_arc, a.x, a.y, a.w, a.h, a.start, a.sweep, width, colour);
            },
            [&](const cv::Line& l) {
                w.record(CanvasOp::stroke_line, l.x1, l.y1, l.x2, l.y2, 0, 0, width, colour);
            },
            [&](const cv::Polygon& p) {
                // The geometry words stay 0 because the number of points varies; the points follow
                // as the record's text.
                w.record(stroke ? CanvasOp::stroke_polygon : CanvasOp::fill_polygon, 0, 0, 0, 0, 0,
                         0, width, colour);
                w.text(point_list(p.points));
            },
            [&](const cv::Path& p) {
                // Word 6 holds the fill rule, 1 for even-odd. A clip path has it in word 5
                // instead.
                w.record(stroke ? CanvasOp::stroke_path : CanvasOp::fill_path, 0, 0, 0, 0, 0,
                         p.even_odd ? 1 : 0, width, colour);
                w.text(path_data(p.elements));
            },
        },
        shape);
}

constexpr double clip(CanvasClip kind) {
    return static_cast<double>(kind);
}

// All shapes share one clip op and word 6 names the kind, so unlike in shape_record that word is
// never free for geometry. No width or colour is sent.
void clip_record(Writer& w, const cv::Shape& shape) {
    std::visit(Overloaded{
                   [&](const cv::Rectangle& r) {
                       w.record(CanvasOp::clip, r.x, r.y, r.w, r.h, 0, clip(CanvasClip::rectangle));
                   },
                   [&](const cv::RoundedRectangle& r) {
                       w.record(CanvasOp::clip, r.x, r.y, r.w, r.h, r.radius,
                                clip(CanvasClip::rounded_rectangle));
                   },
                   [&](const cv::Ellipse& e) {
                       w.record(CanvasOp::clip, e.x, e.y, e.w, e.h, 0, clip(CanvasClip::ellipse));
                   },
                   [&](const cv::Arc& a) {
                       // An arc clips to its whole box; its start and sweep are dropped.
                       w.record(CanvasOp::clip, a.x, a.y, a.w, a.h, 0, clip(CanvasClip::rectangle));
                   },
                   [&](const cv::Line& l) {
                       // A line clips to the box around its ends: from (8, 2) to (3, 6) gives x 3,
                       // y 2, width 5, height 4. A level line gives height 0.
                       const Extent x = extent(l.x1, l.x2);
                       const Extent y = extent(l.y1, l.y2);
                       w.record(CanvasOp::clip, x.lo, y.lo, x.hi - x.lo, y.hi - y.lo, 0,
                                clip(CanvasClip::rectangle));
                   },
                   [&](const cv::Polygon& p) {
                       w.record(CanvasOp::clip, 0, 0, 0, 0, 0, clip(CanvasClip::polygon));
                       w.text(point_list(p.points));
                   },
                   [&](const cv::Path& p) {
                       // The fill rule moves to word 5 here, as word 6 holds the clip kind.
                       w.record(CanvasOp::clip, 0, 0, 0, 0, p.even_odd ? 1 : 0,
                                clip(CanvasClip::path));
                       w.text(path_data(p.elements));
                   },
               },
               shape);
}

// Writes the paint, the repeat record with the point count, the points, the style if there is one,
// and last the shape to be repeated. Here the paint comes before the style, while a plain stroke
// has them the other way round, and the texts follow the same order.
void repeat_records(Writer& w, const cv::RepeatShape& r) {
    const double colour = paint_records(w, r.paint);
    w.record(CanvasOp::repeat, static_cast<double>(r.points.size()));
    // Four points fit the eight words of a record. Six points give two records, the second with
    // words 5 to 8 left 0; only the count in the repeat record tells that padding from real points
    // at (0, 0).
    for (std::size_t i = 0; i < r.points.size(); i += 4) {
        // Zeroed afresh for each group, so a short last group does not carry points of the one
        // before.
        double words[8] = {};
        for (std::size_t k = 0; k < 4 && i + k < r.points.size(); ++k) {
            words[2 * k] = r.points[i + k].x;
            words[2 * k + 1] = r.points[i + k].y;
        }
        w.record(CanvasOp::repeat_points, words[0], words[1], words[2], words[3], words[4],
                 words[5], words[6], words[7]);
    }
    // The optional style decides the form: with one the shape is stroked at its width, without one
    // it is filled.
    if (r.style) {
        style_record(w, *r.style);
        shape_record(w, r.shape, Form::stroke, r.style->width, colour);
    } else {
        shape_record(w, r.shape, Form::fill, 0, colour);
    }
}

void text_records(Writer& w, const cv::DrawText& t) {
    // The font record is written only when something differs from the plain font, and it comes
    // before the text it applies to.
    if (t.italic != 0 || t.family || t.weight) {
        // The enumerator's number becomes a weight in hundreds, so 3 gives 400. The lowest one
        // gives 100, which leaves 0 free to mean that no weight was set.
        const double weight = t.weight ? 100.0 * (static_cast<double>(*t.weight) + 1.0) : 0.0;
        w.record(CanvasOp::font, weight, static_cast<double>(t.italic));
        w.text(family_text(t.family));
    }
    // Packs both alignments into one word: horizontal 1 and vertical 2 give 6, which splits again
    // as 6 / 4 and 6 % 4. This holds only while the vertical value stays below 4.
    const double align = 4.0 * static_cast<double>(t.h_align) + static_cast<double>(t.v_align);
    w.record(CanvasOp::text, t.x, t.y, 0, 0, t.size, align, 0, pack_colour(t.colour));
    w.text(t.text);
}

}  // namespace

// Alpha sits in the top byte, then red, green and blue; channel never exceeds 255, so the bytes
// cannot overlap. Opaque red gives 0xffff0000.
uint32_t pack_colour(const qev::Rgba& c) noexcept {
    return (channel(c.alpha) << 24) | (channel(c.red) << 16) | (channel(c.green) << 8) |
           channel(c.blue);
}

// Gives the shortest plain digits that read back as the same double, without an exponent and
// whatever the locale: 0.1 gives "0.1" and 1e21 gives a 1 with 21 zeros.
std::string canvas_number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation of the smallest subnormal needs 2 + 323 + 1 characters,
    // of the largest double 309 digits.
    char buf[400];
    // The buffer holds the longest result, so the error code needs no check. to_chars writes no
    // terminating zero, hence the string is built from the end pointer.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, result.ptr);
}

// Keeps the order of the drawing, as save, restore, clip and transform act on what comes after
// them.
CanvasCommands flatten_drawing(const std::vector<qev_core::canvas::DrawOp>& ops) {
    Writer w;
    // Room for one record per operation; gradients, styles, fonts and repeats need more, and the
    // vector then grows.
    w.out.records.reserve(ops.size() * kCanvasRecordWords);
    for (const cv::DrawOp& op : ops) {
        std::visit(Overloaded{
                       [&](const cv::FillShape& f) {
                           const double colour = paint_records(w, f.paint);
                           shape_record(w, f.shape, Form::fill, 0, colour);
                       },
                       [&](const cv::StrokeShape& s) {
                           // Style, then paint, then shape: the shape record comes last, after
                           // everything that sets it up.
                           style_record(w, s.style);
                           const double colour = paint_records(w, s.paint);
                           shape_record(w, s.shape, Form::stroke, s.style.width, colour);
                       },
                       [&](const cv::RepeatShape& r) { repeat_records(w, r); },
                       [&](const cv::DrawText& t) { text_records(w, t); },
                       [&](const cv::DrawImage& i) {
                           // The key travels as a double, which is exact for whole numbers up to
                           // 2^53.
                           w.record(CanvasOp::image, i.x, i.y, i.w, i.h,
                                    static_cast<double>(i.image_key), i.opacity);
                       },
                       [&](const cv::ClipShape& c) { clip_record(w, c.shape); },
                       [&](const cv::Save&) { w.record(CanvasOp::save); },
                       [&](const cv::Restore&) { w.record(CanvasOp::restore); },
                       [&](const cv::Transform& t) {
                           // Same order as cairo_matrix_init, with yx before xy; swapping the two
                           // would turn rotations the other way.
                           w.record(CanvasOp::transform, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
                       },
                   },
                   op);
    }
    // The explicit move is needed because a member of a local is not moved on return by itself,
    // and the buffers would be copied.
    return std::move(w.out);
}

}  // namespace qev_gtk
