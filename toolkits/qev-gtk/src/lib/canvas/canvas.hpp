// Canvas drawings: the flat command buffer a drawing becomes, the per-widget
// store of those buffers, and the painter that replays a buffer with cairo
// and Pango on every draw of the canvas's drawing area.
//
// Buffer format. `records` is read nine doubles at a time; word 0 is the
// opcode, words 1-8 its operands (unused ones 0). Records of ops 7, 11, 12,
// 14, 15, 16, 18, 19 and clips of kinds 3 and 4 each own one text of
// `strings`, in record order. Counts, flags and colours travel as doubles;
// a colour is A·2^24 + R·2^16 + G·2^8 + B.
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

struct CanvasCommands {
    std::vector<double> records;  // a multiple of nine words
    std::vector<std::string> strings;
    friend bool operator==(const CanvasCommands&, const CanvasCommands&) = default;
};

// --- Flattening (pure) ---

// Each channel: 0 below 0 or NaN, 255 above 1, else trunc(c × 255).
uint32_t pack_colour(const qev_core::canvas::Colour& colour) noexcept;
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

struct CanvasPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};
struct CanvasStop {
    double offset = 0.0;
    uint32_t colour = 0;
    friend bool operator==(const CanvasStop&, const CanvasStop&) = default;
};
// "x,y x,y …": a piece without a comma or with an unreadable part is skipped.
std::vector<CanvasPoint> parse_point_list(std::string_view text);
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
