// Canvas drawings: the flat command buffer a drawing becomes, the per-widget
// store of those buffers, and the painter that replays a buffer with cairo
// and Pango on every draw of the canvas's drawing area.
//
// Buffer format. `records` is read nine doubles at a time; word 0 is the
// opcode (`CanvasOp`), words 1-8 its operands (`CanvasWord`, unused ones 0).
// Text, polygon, gradient, path, stroke-style and font records and clips to
// a path or polygon each own one text of `strings`, in record order. Counts,
// flags and colours travel as doubles; a colour is A·2^24 + R·2^16 + G·2^8 + B.
//
// The painter treats a buffer as untrusted: it never indexes past the
// records or the texts, ignores a trailing partial record, reserves nothing
// from a count it reads, skips unreadable numbers inside texts, and leaves
// out any operation whose numbers would put the cairo context into an error
// state (a singular or non-finite transform, invalid dashes), so one bad
// record cannot blank the rest of the canvas.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev/any_value.hpp"
#include "qev_core/canvas/drawing.hpp"

namespace qev_gtk {

inline constexpr std::size_t kCanvasRecordWords = 9;

// Word 0 of a record. The values are the buffer's own and fixed.
enum class CanvasOp : int32_t {
    fill_rectangle = 0,
    stroke_rectangle = 1,
    fill_rounded_rectangle = 2,
    fill_ellipse = 3,
    stroke_ellipse = 4,
    stroke_arc = 5,
    stroke_line = 6,
    text = 7,  // owns the text drawn
    save = 8,
    restore = 9,
    transform = 10,
    fill_polygon = 11,  // owns the point list
    stroke_polygon = 12,
    stroke_rounded_rectangle = 13,
    gradient = 14,   // the paint of the next shape; owns the stop list
    fill_path = 15,  // owns the path data
    stroke_path = 16,
    clip = 17,           // owns a text for the path and polygon kinds
    stroke_style = 18,   // the style of the next stroke; owns the dash list
    font = 19,           // the font of the next text record; owns the family
    repeat = 20,         // the next shape drawn once at each of the points that follow
    repeat_points = 21,  // four more points of a repeat
    image = 22,
};

// The shape a clip record clips to (its word 6).
enum class CanvasClip : int32_t {
    rectangle = 0,
    rounded_rectangle = 1,
    ellipse = 2,
    path = 3,
    polygon = 4,
};

// Word offsets inside a record. Words 5 and 6 mean what the opcode says;
// each meaning has its own name.
namespace canvas_word {
inline constexpr std::size_t opcode = 0;
// The box of shapes, clips and images; the end points of a line (x1, y1,
// x2, y2); the origin of a text (x, y); a gradient's geometry (four words
// from x).
inline constexpr std::size_t x = 1, y = 2, w = 3, h = 4;
inline constexpr std::size_t radius = 5;       // rounded rectangles and clips
inline constexpr std::size_t start_angle = 5;  // arcs, in degrees
inline constexpr std::size_t sweep = 6;        // arcs, in degrees
inline constexpr std::size_t text_size = 5;
inline constexpr std::size_t text_align = 6;  // 4 × horizontal + vertical
inline constexpr std::size_t image_key = 5;
inline constexpr std::size_t opacity = 6;  // images
inline constexpr std::size_t stop_count = 5;
inline constexpr std::size_t radial = 6;    // gradients: 1 radial, else linear
inline constexpr std::size_t even_odd = 6;  // paths: above 0.5, the even-odd rule
inline constexpr std::size_t clip_even_odd = 5;
inline constexpr std::size_t clip_kind = 6;  // a `CanvasClip`
inline constexpr std::size_t line_width = 7;
inline constexpr std::size_t colour = 8;
// Stroke styles.
inline constexpr std::size_t cap = 1, join = 2, miter_limit = 3, dash_offset = 4, dash_count = 5;
// Fonts: the weight (100-900, 0 for the default) and italic (above 0.5).
inline constexpr std::size_t weight = 1, italic = 2;
// Repeats: the point count, then points as x, y pairs from word 1.
inline constexpr std::size_t point_count = 1, first_point = 1;
// Transforms: xx, yx, xy, yy, x0, y0 from word 1.
inline constexpr std::size_t matrix = 1;
}  // namespace canvas_word

struct CanvasCommands {
    std::vector<double> records;  // a multiple of nine words
    std::vector<std::string> strings;
    friend bool operator==(const CanvasCommands&, const CanvasCommands&) = default;
};

// --- Flattening (pure) ---

// Each channel: 0 below 0 or NaN, 255 above 1, else trunc(c × 255).
uint32_t pack_colour(const qev::Rgba& colour) noexcept;
// The shortest decimal that reads back to the same double, never with an
// exponent; whole values without a point; "NaN", "inf", "-inf".
std::string canvas_number_text(double value);
CanvasCommands flatten_drawing(const std::vector<qev_core::canvas::DrawOp>& ops);

// --- Decoding helpers of the painter (total over any input) ---

// Word 0 truncated toward zero, saturating; NaN reads as 0.
int32_t canvas_opcode(double word) noexcept;
// NaN and negatives give 0, 2^64 and beyond the largest value.
uint64_t canvas_count(double word) noexcept;
// The alignment word rounded (halves away from zero), clamped to 0..11.
struct CanvasTextAlign {
    int horizontal = 0;  // 1 centre, 2 end, otherwise start
    int vertical = 0;    // 0 top, 1 middle, 2 baseline, 3 bottom
    friend bool operator==(const CanvasTextAlign&, const CanvasTextAlign&) = default;
};
CanvasTextAlign canvas_text_align(double word) noexcept;

struct CanvasStop {
    double offset = 0.0;
    uint32_t colour = 0;
    friend bool operator==(const CanvasStop&, const CanvasStop&) = default;
};
// "x,y x,y …": a piece without a comma or with an unreadable part is skipped.
std::vector<qev_core::Point> parse_point_list(std::string_view text);
// "offset,aarrggbb …": hexadecimal colour of at most eight significant
// digits, an optional "+"; unreadable pieces are skipped.
std::vector<CanvasStop> parse_stop_list(std::string_view text);
// Space-separated lengths; unreadable pieces are skipped.
std::vector<double> parse_dash_list(std::string_view text);

struct CanvasBox {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    friend bool operator==(const CanvasBox&, const CanvasBox&) = default;
};

// A gradient waiting for the next shape.
struct CanvasGradient {
    std::vector<CanvasStop> stops;
    double g1 = 0.0, g2 = 0.0, g3 = 0.0, g4 = 0.0;
    bool radial = false;
};

// --- Painting ---

// A new reference to the pixbuf kept under an image key, or null.
using CanvasImageLookup = std::function<GdkPixbuf*(uint64_t key)>;

// Appends the path data to the context's current path; answers the box of
// the end points drawn, (0, 0, 0, 0) when none was.
CanvasBox svg_path_to_cairo(cairo_t* cr, std::string_view path_data);
// Makes the gradient, laid over the box, the context's source; a pattern
// cairo refuses leaves the source as it was.
void cairo_gradient(const CanvasGradient& gradient, cairo_t* cr, const CanvasBox& box);
// Replays the buffer. Leaves the context's transformation and clip as found
// when the buffer's save and restore records balance.
void canvas_paint(cairo_t* cr, std::span<const double> records,
                  std::span<const std::string> strings, const CanvasImageLookup& images = {});

// --- The per-widget store ---

// Flattens a `std::vector<qev_core::canvas::DrawOp>` held by `drawing` and
// stores it for the drawing area (replacing its previous buffer), then
// queues a redraw. A missing widget, a widget that is no drawing area or a
// value of another type drops the drawing.
void set_canvas_drawing(GtkWidget* canvas, qev::AnyValue drawing);
// A copy of the widget's stored buffer; none when it has none. The buffer
// goes when the widget is released or finalized, and at the backend's
// teardown.
std::optional<CanvasCommands> canvas_drawing(GtkWidget* canvas);
// A new reference to the pixbuf the image records (qev_gtk/images.hpp) keep
// under the key, or null when the key is absent or its record has none.
GdkPixbuf* canvas_image(uint64_t key);
// The draw function's body: paints the widget's stored buffer (nothing when
// none is stored). No background, no clearing.
void paint_canvas(GtkWidget* canvas, cairo_t* cr, int width, int height);

}  // namespace qev_gtk
