// Canvas painting: replays a canvas command buffer with cairo and Pango, and
// keeps the buffer of every canvas widget for its draw function.
#include "lib/canvas/canvas.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "qev/numbers.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "text/font_services.hpp"

namespace qev_gtk {
namespace {

namespace word = canvas_word;

constexpr double kPi = 3.14159265358979323846;

// Bounds on what reaches cairo from an untrusted buffer. Device-space
// scales and lengths beyond these make cairo's arcs and pens take time
// without end, values below them underflow cairo's matrices into an error
// that blanks the rest of the canvas, and offsets beyond them overflow the
// products of later transforms and the fixed-point matrices of images.
constexpr double kMaxDeviceLength = 1e5;
constexpr double kMinDeviceLength = 1e-6;
constexpr double kMaxDeviceOffset = 1e9;
// The matrix of an image or gradient pattern from device space to the
// pattern's own is kept in 16.16 fixed point: entries beyond this would
// overflow it and put the context into an error.
constexpr double kMaxPatternMatrixEntry = 32000;
// Text sizes beyond these overflow Pango's size units (in points) and
// FreeType's sizes (in device space).
constexpr double kMaxTextSize = 1e6;
constexpr double kMaxDeviceTextSize = 16384;
// The size Pango records for a font loaded under a matrix is the point size
// times the matrix's stretch twice over, in an int of Pango units; beyond
// this it overflows and Pango refuses it with a critical.
constexpr double kMaxDoublyScaledTextSize = std::numeric_limits<int>::max() / PANGO_SCALE;
// Under a matrix that stretches more than this, FreeType fails to render
// some glyph sizes; such text is filled as outlines instead.
constexpr double kMaxGlyphScale = 8;
// Text shown as glyphs is rasterised whole into cairo's glyph cache, taking
// memory with the square of its device size however little of it the
// surface shows; larger text is filled as outlines, which cost only what
// they cover.
constexpr double kMaxRasterisedTextSize = 256;
// Cairo's stroker walks every dash segment of a path (the pattern is in user
// space, so a long path, a short pattern or a shrinking matrix multiplies
// them, and under a skew it cannot skip those off the surface). One paint
// call dashes at most this many pieces, over all its strokes and the copies
// of a repeat; a stroke that would go beyond what is left is drawn solid.
constexpr double kMaxDashPiecesPerPaint = 32768;

bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Splits at each single space (empty pieces included, then skipped by the
// readers since they do not parse).
template <class F>
void for_each_piece(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        f(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<double> read_double(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    return qev::parse_double(s);
}

std::optional<uint32_t> read_hex_colour(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Words at runs of Unicode white space; bytes that are not valid UTF-8
// belong to the word around them (which then fails to read).
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* word = nullptr;
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        const bool valid = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2);
        const char* next = valid ? g_utf8_next_char(p) : p + 1;
        if (valid && g_unichar_isspace(c)) {
            if (word != nullptr) words.emplace_back(word, static_cast<std::size_t>(p - word));
            word = nullptr;
        } else if (word == nullptr) {
            word = p;
        }
        p = next;
    }
    if (word != nullptr) words.emplace_back(word, static_cast<std::size_t>(end - word));
    return words;
}

void set_source_packed(cairo_t* cr, double word) {
    const uint32_t c = qev::saturating_cast<uint32_t>(word);
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
}

struct PendingStyle {
    double cap = 0, join = 0, miter_limit = 10, dash_offset = 0;
    std::vector<double> dashes;
};

struct PendingFont {
    std::string family;
    double weight = 0;
    bool italic = false;
};

void reset_stroke_state(cairo_t* cr) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10.0);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

void apply_style(cairo_t* cr, const PendingStyle& s) {
    cairo_set_line_cap(cr, s.cap == 1   ? CAIRO_LINE_CAP_ROUND
                           : s.cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                        : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.join == 1   ? CAIRO_LINE_JOIN_ROUND
                            : s.join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                          : CAIRO_LINE_JOIN_MITER);
    if (std::isfinite(s.miter_limit)) cairo_set_miter_limit(cr, s.miter_limit);
    // Cairo puts the whole context into an error state for a negative dash
    // or an all-zero pattern; such a pattern strokes solid instead.
    const bool usable =
        std::isfinite(s.dash_offset) &&
        std::all_of(s.dashes.begin(), s.dashes.end(),
                    [](double d) { return std::isfinite(d) && d >= 0.0; }) &&
        std::any_of(s.dashes.begin(), s.dashes.end(), [](double d) { return d > 0.0; });
    if (usable)
        cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()), s.dash_offset);
}

// The length of the current path in user space, curves flattened.
double path_length(cairo_t* cr) {
    cairo_path_t* path = cairo_copy_path_flat(cr);
    double length = 0, x = 0, y = 0, start_x = 0, start_y = 0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        switch (d.header.type) {
            case CAIRO_PATH_MOVE_TO:
                x = start_x = path->data[i + 1].point.x;
                y = start_y = path->data[i + 1].point.y;
                break;
            case CAIRO_PATH_LINE_TO:
                length += std::hypot(path->data[i + 1].point.x - x, path->data[i + 1].point.y - y);
                x = path->data[i + 1].point.x;
                y = path->data[i + 1].point.y;
                break;
            case CAIRO_PATH_CLOSE_PATH:
                length += std::hypot(start_x - x, start_y - y);
                x = start_x;
                y = start_y;
                break;
            case CAIRO_PATH_CURVE_TO:
                break;  // none in a flattened path
        }
    }
    cairo_path_destroy(path);
    return length;
}

// Strokes the current path, solid when its dash pattern would cut it into
// more pieces than `budget` has left, which the dashed pieces are taken
// from; the context's dashes stay as they are.
void stroke_path(cairo_t* cr, double& budget) {
    const int count = cairo_get_dash_count(cr);
    if (count > 0) {
        std::vector<double> dashes(static_cast<std::size_t>(count));
        double offset = 0;
        cairo_get_dash(cr, dashes.data(), &offset);
        double period = 0;
        for (double d : dashes) period += d;
        const double pieces = path_length(cr) / period * count;
        if (pieces <= budget) {
            budget -= pieces;
        } else {
            cairo_save(cr);
            cairo_set_dash(cr, nullptr, 0, 0.0);
            cairo_stroke(cr);
            cairo_restore(cr);
            return;
        }
    }
    cairo_stroke(cr);
}

// The largest factor by which the current matrix stretches a length.
double device_scale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

// Whether a radius stays within the bound once in device space.
bool device_length_ok(cairo_t* cr, double length) {
    return std::isfinite(length) && std::fabs(length) * device_scale(cr) <= kMaxDeviceLength;
}

// Whether `m` applied on top of the current matrix leaves a matrix cairo can
// keep using: `m` and the product invertible and finite, the product's
// stretches normal and within the bounds, and its offset within its bound.
bool product_ok(cairo_t* cr, const cairo_matrix_t& m) {
    cairo_matrix_t m_inverse = m;
    if (cairo_matrix_invert(&m_inverse) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_t current;
    cairo_get_matrix(cr, &current);
    cairo_matrix_t p;
    cairo_matrix_multiply(&p, &m, &current);
    if (!finite({p.xx, p.yx, p.xy, p.yy, p.x0, p.y0})) return false;
    // The axes' stretches, and the least stretch in any direction (the area
    // factor over the largest stretch): a matrix that flattens some
    // direction to almost nothing is as unusable as a singular one.
    const double sx = std::hypot(p.xx, p.yx), sy = std::hypot(p.xy, p.yy);
    const double least = std::fabs(p.xx * p.yy - p.yx * p.xy) / std::max(sx, sy);
    const bool scale_ok = [](std::initializer_list<double> factors) {
        return std::all_of(factors.begin(), factors.end(), [](double f) {
            return std::isnormal(f) && f >= kMinDeviceLength && f <= kMaxDeviceLength;
        });
    }({sx, sy, least});
    if (!scale_ok || std::fabs(p.x0) > kMaxDeviceOffset || std::fabs(p.y0) > kMaxDeviceOffset) {
        return false;
    }
    cairo_matrix_t inverse = p;
    return cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS;
}

// Whether a pattern with the matrix `pattern` (from user space to the
// pattern's), used under the context's current matrix, stays within the
// fixed-point range.
bool pattern_fits(cairo_t* cr, const cairo_matrix_t& pattern) {
    cairo_matrix_t device_to_user;
    cairo_get_matrix(cr, &device_to_user);
    if (cairo_matrix_invert(&device_to_user) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_t m;
    cairo_matrix_multiply(&m, &device_to_user, &pattern);
    // The offsets are kept in the same fixed point as the linear entries.
    const double entries[] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    return std::all_of(std::begin(entries), std::end(entries),
                       [](double v) { return std::fabs(v) <= kMaxPatternMatrixEntry; });
}

// Translates and then scales the context when the product passes
// `product_ok`; answers whether it did.
bool translate_and_scale(cairo_t* cr, double tx, double ty, double sx, double sy) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, sx, 0, 0, sy, tx, ty);
    if (!finite({tx, ty, sx, sy}) || !product_ok(cr, m)) return false;
    cairo_transform(cr, &m);
    return true;
}

void rounded_rectangle_path(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// The smallest of the operands that are numbers (NaN when none is).
double smallest(std::initializer_list<double> values) {
    double out = std::numeric_limits<double>::quiet_NaN();
    for (double v : values)
        if (!std::isnan(v)) out = std::isnan(out) ? v : std::min(out, v);
    return out;
}

// A box that cannot be scaled onto (zero, non-finite, or beyond the bounds
// once in device space) adds nothing.
bool ellipse_path(cairo_t* cr, double x, double y, double w, double h) {
    if (!finite({x, y, w, h})) return false;
    cairo_save(cr);
    const bool fits = translate_and_scale(cr, x + w / 2, y + h / 2, w / 2, h / 2);
    if (fits) cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    return fits;
}

// Polygon from a point list; answers the box of the points read, none when
// no point was read.
std::optional<CanvasBox> polygon_path(cairo_t* cr, std::string_view text) {
    const std::vector<qev_core::Point> points = parse_point_list(text);
    if (points.empty()) return std::nullopt;
    double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) {
        cairo_line_to(cr, points[i].x, points[i].y);
        x0 = std::min(x0, points[i].x);
        y0 = std::min(y0, points[i].y);
        x1 = std::max(x1, points[i].x);
        y1 = std::max(y1, points[i].y);
    }
    cairo_close_path(cr);
    return CanvasBox{x0, y0, x1 - x0, y1 - y0};
}

// Whether the layout's outlines load under the context's matrix, tried on a
// scratch context first: FreeType fails some sizes under some matrices, and
// that failure would put the context itself into an error that blanks the
// rest of the canvas.
bool layout_outlines_load(cairo_t* cr, PangoLayout* layout) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* scratch = cairo_create(surface);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_set_matrix(scratch, &m);
    pango_cairo_update_layout(scratch, layout);
    pango_cairo_layout_path(scratch, layout);
    const bool loads = cairo_status(scratch) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(scratch);
    cairo_surface_destroy(surface);
    pango_cairo_update_layout(cr, layout);
    return loads;
}

// The state one paint call carries between records.
class Painter {
  public:
    Painter(cairo_t* cr, const CanvasImageLookup& images) : cr_(cr), images_(images) {}

    void paint(std::span<const double> records, std::span<const std::string> strings) {
        const std::size_t count = records.size() / kCanvasRecordWords;
        std::size_t cursor = 0;
        for (std::size_t i = 0; i < count; ++i) {
            w_ = records.subspan(i * kCanvasRecordWords, kCanvasRecordWords);
            const auto op = static_cast<CanvasOp>(canvas_opcode(w_[word::opcode]));
            const bool has_text = owns_text(op);
            text_ = has_text && cursor < strings.size() ? std::string_view(strings[cursor])
                                                        : std::string_view();
            step(op);
            if (has_text) ++cursor;
        }
    }

  private:
    static bool is_stroke(CanvasOp op) {
        switch (op) {
            case CanvasOp::stroke_rectangle:
            case CanvasOp::stroke_ellipse:
            case CanvasOp::stroke_arc:
            case CanvasOp::stroke_line:
            case CanvasOp::stroke_polygon:
            case CanvasOp::stroke_rounded_rectangle:
            case CanvasOp::stroke_path:
                return true;
            default:
                return false;
        }
    }
    bool owns_text(CanvasOp op) const {
        switch (op) {
            case CanvasOp::text:
            case CanvasOp::fill_polygon:
            case CanvasOp::stroke_polygon:
            case CanvasOp::gradient:
            case CanvasOp::fill_path:
            case CanvasOp::stroke_path:
            case CanvasOp::stroke_style:
            case CanvasOp::font:
                return true;
            case CanvasOp::clip: {
                const auto kind = static_cast<CanvasClip>(canvas_opcode(w_[word::clip_kind]));
                return kind == CanvasClip::path || kind == CanvasClip::polygon;
            }
            default:
                return false;
        }
    }

    void step(CanvasOp op) {
        set_source_packed(cr_, w_[word::colour]);
        if (is_stroke(op) && style_) {
            apply_style(cr_, *style_);
            style_.reset();
        }
        if (op != CanvasOp::text && op != CanvasOp::font) font_.reset();
        switch (op) {
            case CanvasOp::repeat:
                expected_ = canvas_count(w_[word::point_count]);
                points_.clear();
                return;
            case CanvasOp::repeat_points:
                for (std::size_t k = 0; k < 4 && points_.size() < expected_; ++k)
                    points_.push_back(
                        {w_[word::first_point + 2 * k], w_[word::first_point + 2 * k + 1]});
                return;
            case CanvasOp::gradient: {
                CanvasGradient g;
                g.stops = parse_stop_list(text_);
                g.g1 = w_[word::x];
                g.g2 = w_[word::y];
                g.g3 = w_[word::w];
                g.g4 = w_[word::h];
                g.radial =
                    qev::saturating_cast<uint8_t>(std::clamp(w_[word::radial], 0.0, 255.0)) == 1;
                gradient_ = std::move(g);
                return;
            }
            case CanvasOp::stroke_style:
                style_ = PendingStyle{w_[word::cap], w_[word::join], w_[word::miter_limit],
                                      w_[word::dash_offset], parse_dash_list(text_)};
                return;
            case CanvasOp::font:
                font_ = PendingFont{std::string(text_), w_[word::weight], w_[word::italic] > 0.5};
                return;
            default:
                break;
        }
        // Save and restore records act once: inside the per-point save they
        // would pop the painter's own state instead of the buffer's.
        if (points_.empty() || op == CanvasOp::save || op == CanvasOp::restore) {
            draw(op);
        } else {
            // Every copy gets the pending gradient; it is spent after the last.
            for (const qev_core::Point& p : points_) {
                if (!finite({p.x, p.y})) continue;
                cairo_save(cr_);
                if (translate_and_scale(cr_, p.x, p.y, 1, 1)) draw(op);
                cairo_restore(cr_);
            }
            points_.clear();
        }
        gradient_.reset();
        if (is_stroke(op)) reset_stroke_state(cr_);
    }

    void fill(const CanvasBox& box) {
        if (gradient_) cairo_gradient(*gradient_, cr_, box);
        cairo_fill(cr_);
    }
    // Widths beyond the device-space bound cover any surface anyway, and
    // would make cairo's round caps and joins take time without end.
    void set_line_width() {
        const double width = w_[word::line_width];
        const double bound = kMaxDeviceLength / std::max(device_scale(cr_), kMinDeviceLength);
        cairo_set_line_width(cr_, std::isnan(width) ? width : std::min(width, bound));
    }

    void stroke(const CanvasBox& box) {
        set_line_width();
        if (gradient_) cairo_gradient(*gradient_, cr_, box);
        stroke_path(cr_, dash_budget_);
    }
    void finish(bool stroked, const CanvasBox& box) { stroked ? stroke(box) : fill(box); }

    void draw(CanvasOp op) {
        const double x = w_[word::x], y = w_[word::y], w = w_[word::w], h = w_[word::h];
        const CanvasBox box{x, y, w, h};
        switch (op) {
            case CanvasOp::fill_rectangle:
            case CanvasOp::stroke_rectangle:
                if (!finite({x, y, w, h})) return;
                cairo_rectangle(cr_, x, y, w, h);
                finish(op == CanvasOp::stroke_rectangle, box);
                return;
            case CanvasOp::fill_rounded_rectangle:
            case CanvasOp::stroke_rounded_rectangle: {
                const double r = std::max(smallest({w_[word::radius], w / 2, h / 2}), 0.0);
                if (!finite({x, y, w, h, r}) || !device_length_ok(cr_, r)) return;
                rounded_rectangle_path(cr_, x, y, w, h, r);
                finish(op == CanvasOp::stroke_rounded_rectangle, box);
                return;
            }
            case CanvasOp::fill_ellipse:
            case CanvasOp::stroke_ellipse:
                if (!ellipse_path(cr_, x, y, w, h)) return;
                finish(op == CanvasOp::stroke_ellipse, box);
                return;
            case CanvasOp::stroke_arc: {
                // A sweep beyond a full turn draws the same ring, but cairo
                // would trace every turn of it.
                const double start = w_[word::start_angle] * kPi / 180,
                             sweep = std::clamp(w_[word::sweep], -360.0, 360.0) * kPi / 180;
                if (!finite({x, y, w, h, start, sweep}) ||
                    !device_length_ok(cr_, std::min(w, h) / 2)) {
                    return;
                }
                set_line_width();
                cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
                cairo_new_path(cr_);
                cairo_arc(cr_, x + w / 2, y + h / 2, std::min(w, h) / 2, start, start + sweep);
                if (gradient_) cairo_gradient(*gradient_, cr_, box);
                stroke_path(cr_, dash_budget_);
                return;
            }
            case CanvasOp::stroke_line:
                set_line_width();
                cairo_move_to(cr_, x, y);
                cairo_line_to(cr_, w, h);
                if (gradient_) {
                    cairo_gradient(*gradient_, cr_,
                                   CanvasBox{std::min(x, w), std::min(y, h), std::fabs(w - x),
                                             std::fabs(h - y)});
                }
                stroke_path(cr_, dash_budget_);
                return;
            case CanvasOp::text:
                text();
                return;
            case CanvasOp::save:
                cairo_save(cr_);
                ++saves_;
                return;
            case CanvasOp::restore:
                // Only the buffer's own saves are restored: popping the
                // caller's state would break the context for good.
                if (saves_ == 0) return;
                cairo_restore(cr_);
                --saves_;
                return;
            case CanvasOp::transform:
                transform();
                return;
            case CanvasOp::fill_polygon:
            case CanvasOp::stroke_polygon:
                if (const auto pbox = polygon_path(cr_, text_))
                    finish(op == CanvasOp::stroke_polygon, *pbox);
                return;
            case CanvasOp::fill_path:
            case CanvasOp::stroke_path: {
                const CanvasBox pbox = svg_path_to_cairo(cr_, text_);
                if (op == CanvasOp::fill_path) {
                    cairo_set_fill_rule(cr_, w_[word::even_odd] > 0.5 ? CAIRO_FILL_RULE_EVEN_ODD
                                                                      : CAIRO_FILL_RULE_WINDING);
                    fill(pbox);
                    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
                } else {
                    stroke(pbox);
                }
                return;
            }
            case CanvasOp::clip:
                clip();
                return;
            case CanvasOp::image:
                image();
                return;
            default:
                return;
        }
    }

    // A transform whose product with the current matrix cairo cannot keep
    // using would leave the context in an error state, or make later shapes
    // take time without end; it is left out.
    void transform() {
        const std::span<const double, 6> t = w_.subspan<word::matrix, 6>();
        cairo_matrix_t m;
        cairo_matrix_init(&m, t[0], t[1], t[2], t[3], t[4], t[5]);
        if (!finite({t[0], t[1], t[2], t[3], t[4], t[5]}) || !product_ok(cr_, m)) return;
        cairo_transform(cr_, &m);
    }

    void clip() {
        const double x = w_[word::x], y = w_[word::y], w = w_[word::w], h = w_[word::h];
        cairo_new_path(cr_);
        switch (static_cast<CanvasClip>(canvas_opcode(w_[word::clip_kind]))) {
            case CanvasClip::rounded_rectangle: {
                const double r = smallest({w_[word::radius], w / 2, h / 2});
                if (finite({x, y, w, h, r}) && device_length_ok(cr_, r)) {
                    rounded_rectangle_path(cr_, x, y, w, h, r);
                }
                break;
            }
            case CanvasClip::ellipse:
                ellipse_path(cr_, x, y, w, h);
                break;
            case CanvasClip::path:
                if (w_[word::clip_even_odd] > 0.5)
                    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
                svg_path_to_cairo(cr_, text_);
                break;
            case CanvasClip::polygon:
                polygon_path(cr_, text_);
                break;
            default:
                cairo_rectangle(cr_, x, y, w, h);
                break;
        }
        cairo_clip(cr_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    }

    void text() {
        const PendingFont font = font_.value_or(PendingFont{});
        font_.reset();
        const double size = w_[word::text_size];
        const double scale = device_scale(cr_);
        // Pango refuses negative and non-finite sizes; nothing is drawn.
        if (!(std::isfinite(size) && size > 0.0) || size > kMaxTextSize ||
            size * scale > kMaxDeviceTextSize || size * scale * scale > kMaxDoublyScaledTextSize) {
            return;
        }
        const auto held = ObjectRef<PangoLayout>::adopt(pango_cairo_create_layout(cr_));
        PangoLayout* layout = held.get();
        PangoFontDescription* description =
            text::font_description(text::FontSpec{font.family, font.weight, font.italic}, size);
        pango_layout_set_font_description(layout, description);
        pango_font_description_free(description);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (g_utf8_validate(text_.data(), static_cast<gssize>(text_.size()), nullptr)) {
            pango_layout_set_text(layout, text_.data(), static_cast<int>(text_.size()));
        } else {
            gchar* valid = g_utf8_make_valid(text_.data(), static_cast<gssize>(text_.size()));
            pango_layout_set_text(layout, valid, -1);
            g_free(valid);
        }
        const CanvasTextAlign align = canvas_text_align(w_[word::text_align]);
        double ox = w_[word::x], oy = w_[word::y];
        if (align.horizontal != 0 || align.vertical != 0) {
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            const double width = static_cast<double>(logical.width) / PANGO_SCALE;
            const double height = static_cast<double>(logical.height) / PANGO_SCALE;
            if (align.horizontal == 1) ox -= width / 2;
            if (align.horizontal == 2) ox -= width;
            if (align.vertical == 1) oy -= height / 2;
            if (align.vertical == 2)
                oy -= static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
            if (align.vertical == 3) oy -= height;
        }
        if (layout_outlines_load(cr_, layout)) {
            cairo_move_to(cr_, ox, oy);
            if (scale <= kMaxGlyphScale && size * scale <= kMaxRasterisedTextSize) {
                pango_cairo_show_layout(cr_, layout);
            } else {
                pango_cairo_layout_path(cr_, layout);
                cairo_fill(cr_);
            }
        }
        cairo_new_path(cr_);
    }

    void image() {
        if (!images_) return;
        const auto held = ObjectRef<GdkPixbuf>::adopt(images_(canvas_count(w_[word::image_key])));
        GdkPixbuf* pixbuf = held.get();
        if (pixbuf == nullptr) return;
        const int pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
        const double x = w_[word::x], y = w_[word::y], w = w_[word::w], h = w_[word::h];
        if (pw > 0 && ph > 0 && w > 0 && h > 0 && finite({x, y, w, h})) {
            cairo_save(cr_);
            cairo_matrix_t identity;
            cairo_matrix_init_identity(&identity);
            if (translate_and_scale(cr_, x, y, w / pw, h / ph) && pattern_fits(cr_, identity)) {
                gdk_cairo_set_source_pixbuf(cr_, pixbuf, 0, 0);
                const double opacity =
                    std::isnan(w_[word::opacity]) ? 0.0 : std::clamp(w_[word::opacity], 0.0, 1.0);
                cairo_paint_with_alpha(cr_, opacity);
            }
            cairo_restore(cr_);
        }
    }

    cairo_t* cr_;
    const CanvasImageLookup& images_;
    std::span<const double> w_;
    std::string_view text_;
    std::optional<CanvasGradient> gradient_;
    std::optional<PendingStyle> style_;
    std::optional<PendingFont> font_;
    uint64_t expected_ = 0;
    std::vector<qev_core::Point> points_;
    // Saves made by the buffer's own save records and not yet restored.
    std::size_t saves_ = 0;
    // Dash pieces this paint call may still stroke.
    double dash_budget_ = kMaxDashPiecesPerPaint;
};

// The canvas drawings: one immutable buffer per canvas widget, kept beside
// the widget (renderer_support.hpp), so a later widget at the same address never
// shows it.
ObjectStates<std::shared_ptr<const CanvasCommands>>& canvas_drawings() {
    static thread_local auto drawings =
        ObjectStates<std::shared_ptr<const CanvasCommands>>::create();
    return drawings;
}

}  // namespace

int32_t canvas_opcode(double word) noexcept {
    return qev::saturating_cast<int32_t>(word);
}

uint64_t canvas_count(double word) noexcept {
    if (std::isnan(word) || word < 0.0) return 0;
    return qev::saturating_cast<uint64_t>(word);
}

CanvasTextAlign canvas_text_align(double word) noexcept {
    const double rounded = std::isnan(word) ? 0.0 : std::clamp(std::round(word), 0.0, 11.0);
    const int a = static_cast<int>(rounded);
    return CanvasTextAlign{a / 4, a % 4};
}

std::vector<qev_core::Point> parse_point_list(std::string_view text) {
    std::vector<qev_core::Point> points;
    for_each_piece(text, [&](std::string_view piece) {
        const std::size_t comma = piece.find(',');
        if (comma == std::string_view::npos) return;
        const auto x = read_double(piece.substr(0, comma));
        const auto y = read_double(piece.substr(comma + 1));
        if (x && y) points.push_back({*x, *y});
    });
    return points;
}

std::vector<CanvasStop> parse_stop_list(std::string_view text) {
    std::vector<CanvasStop> stops;
    for_each_piece(text, [&](std::string_view piece) {
        const std::size_t comma = piece.find(',');
        if (comma == std::string_view::npos) return;
        const auto offset = read_double(piece.substr(0, comma));
        const auto colour = read_hex_colour(piece.substr(comma + 1));
        if (offset && colour) stops.push_back({*offset, *colour});
    });
    return stops;
}

std::vector<double> parse_dash_list(std::string_view text) {
    std::vector<double> dashes;
    for_each_piece(text, [&](std::string_view piece) {
        if (const auto d = read_double(piece)) dashes.push_back(*d);
    });
    return dashes;
}

CanvasBox svg_path_to_cairo(cairo_t* cr, std::string_view data) {
    const std::vector<std::string_view> words = split_words(data);

    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double px = 0, py = 0;  // end point of the previous command
    auto widen = [&](double x, double y) {
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
        } else {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        px = x;
        py = y;
    };
    std::size_t i = 0;
    // Takes n following words; answers whether all read as numbers.
    auto numbers = [&](std::size_t n, double* out) {
        bool ok = true;
        for (std::size_t k = 0; k < n; ++k) {
            if (i >= words.size()) return false;
            const auto v = read_double(words[i++]);
            if (v)
                out[k] = *v;
            else
                ok = false;
        }
        return ok;
    };
    while (i < words.size()) {
        const std::string_view word = words[i++];
        if (word.size() != 1) continue;
        double v[6];
        switch (word[0]) {
            case 'M':
                if (numbers(2, v)) {
                    cairo_move_to(cr, v[0], v[1]);
                    widen(v[0], v[1]);
                }
                break;
            case 'L':
                if (numbers(2, v)) {
                    cairo_line_to(cr, v[0], v[1]);
                    widen(v[0], v[1]);
                }
                break;
            case 'C':
                if (numbers(6, v)) {
                    cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
                    widen(v[4], v[5]);
                }
                break;
            case 'Q':
                if (numbers(4, v)) {
                    const double qx = v[0], qy = v[1], ex = v[2], ey = v[3];
                    cairo_curve_to(cr, px + 2.0 / 3.0 * (qx - px), py + 2.0 / 3.0 * (qy - py),
                                   ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey), ex, ey);
                    widen(ex, ey);
                }
                break;
            case 'Z':
                cairo_close_path(cr);
                break;
            default:
                break;
        }
    }
    if (!any) return CanvasBox{};
    return CanvasBox{x0, y0, x1 - x0, y1 - y0};
}

void cairo_gradient(const CanvasGradient& g, cairo_t* cr, const CanvasBox& box) {
    cairo_pattern_t* pattern = nullptr;
    if (g.radial) {
        pattern = cairo_pattern_create_radial(g.g1, g.g2, 0, g.g1, g.g2, g.g3);
        cairo_matrix_t m;
        cairo_matrix_init(&m, 1 / box.w, 0, 0, 1 / box.h, -box.x / box.w, -box.y / box.h);
        cairo_pattern_set_matrix(pattern, &m);
    } else {
        pattern = cairo_pattern_create_linear(box.x + g.g1 * box.w, box.y + g.g2 * box.h,
                                              box.x + g.g3 * box.w, box.y + g.g4 * box.h);
    }
    for (const CanvasStop& stop : g.stops) {
        const uint32_t c = stop.colour;
        cairo_pattern_add_color_stop_rgba(pattern, stop.offset, ((c >> 16) & 0xFF) / 255.0,
                                          ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                          ((c >> 24) & 0xFF) / 255.0);
    }
    cairo_matrix_t pattern_matrix;
    cairo_pattern_get_matrix(pattern, &pattern_matrix);
    if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS && pattern_fits(cr, pattern_matrix)) {
        cairo_set_source(cr, pattern);
    }
    cairo_pattern_destroy(pattern);
}

void canvas_paint(cairo_t* cr, std::span<const double> records,
                  std::span<const std::string> strings, const CanvasImageLookup& images) {
    if (cr == nullptr || records.size() < kCanvasRecordWords) return;
    Painter(cr, images).paint(records, strings);
}

void set_canvas_drawing(GtkWidget* canvas, qev::AnyValue drawing) {
    if (canvas == nullptr || !GTK_IS_DRAWING_AREA(canvas)) return;
    const auto* ops = drawing.get_if<std::vector<qev_core::canvas::DrawOp>>();
    if (ops == nullptr) return;
    canvas_drawings().insert(canvas, std::make_shared<const CanvasCommands>(flatten_drawing(*ops)));
    gtk_widget_queue_draw(canvas);
}

std::optional<CanvasCommands> canvas_drawing(GtkWidget* canvas) {
    const std::optional<std::shared_ptr<const CanvasCommands>> commands =
        canvas_drawings().get(canvas);
    if (!commands) return std::nullopt;
    return **commands;
}

GdkPixbuf* canvas_image(uint64_t key) {
    return image_record_pixbuf(key);
}

void paint_canvas(GtkWidget* canvas, cairo_t* cr, int, int) {
    const std::shared_ptr<const CanvasCommands> commands =
        canvas_drawings().get(canvas).value_or(nullptr);
    if (!commands) return;
    static const CanvasImageLookup images = [](uint64_t key) { return canvas_image(key); };
    canvas_paint(cr, commands->records, commands->strings, images);
}

}  // namespace qev_gtk
