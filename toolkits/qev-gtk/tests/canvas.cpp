// Canvas drawings: flattening into the command buffer, reading untrusted
// buffers back, painting into an image surface, and the per-widget store.
#include "lib/canvas/canvas.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib/kinds/placement.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"

namespace {

namespace cv = qev_core::canvas;
using qev_gtk::CanvasCommands;
using qev_gtk::flatten_drawing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// This is 0xffffffff, opaque white. Colours travel in the records as packed ARGB words stored as
// doubles, which hold every 32-bit integer exactly.
constexpr double kWhite = 4294967295.0;

using Record = std::vector<double>;

// Cuts the flat buffer into records of nine numbers, the opcode first. An incomplete tail is
// dropped, so 20 numbers give two records; callers that care about the tail must check the length
// themselves.
std::vector<Record> records_of(const CanvasCommands& c) {
    std::vector<Record> out;
    for (std::size_t i = 0; i + 9 <= c.records.size(); i += 9)
        out.emplace_back(c.records.begin() + i, c.records.begin() + i + 9);
    return out;
}

// Opaque red packs to 0xffff0000, which is the 4294901760 in the expected records below.
qev::Rgba red{1, 0, 0, 1};

TEST(GtkCanvasFlatten, OperationsBecomeRecordsAndTexts) {
    // The two strokes test when a style record is written. The width has a slot in the shape's own
    // record, so a width alone needs none, while a miter limit does.
    cv::StrokeStyle miter4;
    miter4.width = 2;
    miter4.miter_limit = 4;
    cv::StrokeStyle plain;
    plain.width = 3;
    // The weight 3 comes out as 400 in the font record, and centre with baseline comes out as the
    // alignment 6 in the text record.
    cv::DrawText bold;
    bold.text = "hi";
    bold.weight = 3;
    bold.x = 1;
    bold.y = 2;
    bold.size = 10;
    bold.h_align = cv::HorizontalAlign::centre;
    bold.v_align = cv::VerticalAlign::baseline;
    // Without the weight, but with a family and italic, a font record is still needed; its weight
    // slot is then 0.
    cv::DrawText family = bold;
    family.weight.reset();
    // The literal is split because a hex escape takes every hex digit after it, and the B would
    // become part of the escape.
    family.family = std::string(
        "A\x1f"
        "B");
    family.italic = 1;
    cv::DrawText simple;
    simple.text = "t";
    cv::Path path{{cv::MoveTo{0, 0}, cv::LineTo{10, 0}, cv::QuadTo{15, 5, 10, 10}, cv::Close{}},
                  true};
    // The second stop is half transparent: 0.5 of 255 is cut to 127, so the stop's text ends in
    // 7f0000ff.
    cv::LinearGradient linear{{{0, red}, {1, qev::Rgba{0, 0, 1, 0.5}}}, 0, 0, 1, 0};
    // With no stops the gradient record is still written, along with an empty text, so that
    // records and texts stay in step.
    cv::RadialGradient radial{{}, 0.5, 0.5, 0.5};

    struct Case {
        const char* name;
        cv::DrawOp op;
        std::vector<Record> records;
        std::vector<std::string> strings;
    };
    // Points are packed four to a record. Five points give a header with the count 5, one full
    // record and one with a single point and zeros, then the shape. The texts are listed in the
    // order in which the records use them. The image key is 2 to the power of 53, up to which a
    // double holds every integer exactly.
    const std::vector<Case> cases = {
        {"half-transparent red rectangle",
         cv::FillShape{cv::Rectangle{1, 2, 3, 4}, cv::Solid{{1, 0, 0, 0.5}}},
         {{0, 1, 2, 3, 4, 0, 0, 0, 2147418112}},
         {}},
        {"default stroke style adds no style record",
         cv::StrokeShape{cv::Ellipse{0, 0, 5, 6}, plain, cv::Solid{red}},
         {{4, 0, 0, 5, 6, 0, 0, 3, 4294901760.0}},
         {}},
        {"miter limit alone is a style",
         cv::StrokeShape{cv::Rectangle{0, 0, 1, 1}, miter4, cv::Solid{red}},
         {{18, 0, 0, 4, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 1, 0, 0, 2, 4294901760.0}},
         {""}},
        {"rounded rectangle carries its radius",
         cv::FillShape{cv::RoundedRectangle{3, 1, 2, 30, 40}, cv::Solid{red}},
         {{2, 1, 2, 30, 40, 3, 0, 0, 4294901760.0}},
         {}},
        {"arc and line are one record in both forms",
         cv::FillShape{cv::Arc{10, 90, 1, 2, 3, 4}, cv::Solid{red}},
         {{5, 1, 2, 3, 4, 10, 90, 0, 4294901760.0}},
         {}},
        {"repeat over five points",
         cv::RepeatShape{cv::Rectangle{0, 0, 2, 2},
                         {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}},
                         std::nullopt,
                         cv::Solid{red}},
         {{20, 5, 0, 0, 0, 0, 0, 0, 0},
          {21, 1, 2, 3, 4, 5, 6, 7, 8},
          {21, 9, 10, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 2, 2, 0, 0, 0, 4294901760.0}},
         {}},
        {"stroked repeat puts its style after the points",
         cv::RepeatShape{cv::Line{0, 0, 1, 1}, {}, miter4, cv::Solid{red}},
         {{20, 0, 0, 0, 0, 0, 0, 0, 0},
          {18, 0, 0, 4, 0, 0, 0, 0, 0},
          {6, 0, 0, 1, 1, 0, 0, 2, 4294901760.0}},
         {""}},
        {"text alone", cv::DrawText{simple}, {{7, 0, 0, 0, 0, 12, 0, 0, 4278190080.0}}, {"t"}},
        {"text with a weight",
         cv::DrawText{bold},
         {{19, 400, 0, 0, 0, 0, 0, 0, 0}, {7, 1, 2, 0, 0, 10, 6, 0, 4278190080.0}},
         {"", "hi"}},
        {"family separators become spaces",
         cv::DrawText{family},
         {{19, 0, 1, 0, 0, 0, 0, 0, 0}, {7, 1, 2, 0, 0, 10, 6, 0, 4278190080.0}},
         {"A B", "hi"}},
        {"path data",
         cv::FillShape{path, cv::Solid{red}},
         {{15, 0, 0, 0, 0, 0, 1, 0, 4294901760.0}},
         {"M 0 0 L 10 0 Q 15 5 10 10 Z"}},
        {"point list",
         cv::StrokeShape{cv::Polygon{{{0, 0}, {10, 5.5}}}, plain, cv::Solid{red}},
         {{12, 0, 0, 0, 0, 0, 0, 3, 4294901760.0}},
         {"0,0 10,5.5"}},
        {"linear gradient paints the shape white",
         cv::FillShape{cv::Rectangle{0, 0, 4, 4}, linear},
         {{14, 0, 0, 1, 0, 2, 0, 0, 0}, {0, 0, 0, 4, 4, 0, 0, 0, kWhite}},
         {"0,ffff0000 1,7f0000ff"}},
        {"empty radial gradient",
         cv::FillShape{cv::Ellipse{0, 0, 4, 4}, radial},
         {{14, 0.5, 0.5, 0.5, 0, 0, 1, 0, 0}, {3, 0, 0, 4, 4, 0, 0, 0, kWhite}},
         {""}},
        {"clip of a line is its box",
         cv::ClipShape{cv::Line{10, 8, 2, 20}},
         {{17, 2, 8, 8, 12, 0, 0, 0, 0}},
         {}},
        {"clip of a polygon carries its points",
         cv::ClipShape{cv::Polygon{{{1, 2}}}},
         {{17, 0, 0, 0, 0, 0, 4, 0, 0}},
         {"1,2"}},
        {"image key and opacity",
         cv::DrawImage{1, 2, 3, 4, 9007199254740992ull, 0.5},
         {{22, 1, 2, 3, 4, 9007199254740992.0, 0.5, 0, 0}},
         {}},
        {"transform in cairo's order",
         cv::Transform{1, 2, 3, 4, 5, 6},
         {{10, 1, 2, 3, 4, 5, 6, 0, 0}},
         {}},
    };
    for (const Case& c : cases) {
        // Each operation is flattened as a drawing of its own, so the expected records are its
        // complete output, with nothing left over from another operation.
        const CanvasCommands out = flatten_drawing({c.op});
        // Checked separately because `records_of` would hide a trailing piece.
        EXPECT_EQ(out.records.size() % 9, 0u) << c.name;
        EXPECT_EQ(records_of(out), c.records) << c.name;
        EXPECT_EQ(out.strings, c.strings) << c.name;
    }
}

TEST(GtkCanvasFlatten, ColoursAndNumberTexts) {
    // Channels are clamped and then cut, not rounded: 0.999 times 255 is 254.745 and gives 254.
    // NaN gives 0.
    const std::vector<std::pair<double, uint32_t>> channels = {
        {1.0, 255}, {1.0000001, 255}, {0.999, 254}, {-0.2, 0}, {kNaN, 0}, {0.5, 127}};
    for (const auto& [c, expected] : channels)
        EXPECT_EQ(qev_gtk::pack_colour({c, 0, 0, 0}), expected << 16) << c;
    // The four channels together fix the byte order: 0.2, 0.4 and 0.6 give 0x33, 0x66 and 0x99,
    // below an alpha of 0xff.
    EXPECT_EQ(qev_gtk::pack_colour({0.2, 0.4, 0.6, 1}), 0xff336699u);

    // Numbers are written out without an exponent, however large or small, and the sign of a
    // negative zero is kept.
    const std::vector<std::pair<double, std::string>> numbers = {{1, "1"},
                                                                 {-0.0, "-0"},
                                                                 {0.0000001, "0.0000001"},
                                                                 {5.5, "5.5"},
                                                                 {1e21, "1000000000000000000000"},
                                                                 {kNaN, "NaN"},
                                                                 {kInf, "inf"},
                                                                 {-kInf, "-inf"},
                                                                 {0.1, "0.1"},
                                                                 {-12.25, "-12.25"}};
    for (const auto& [v, text] : numbers) EXPECT_EQ(qev_gtk::canvas_number_text(v), text);
}

// The painter's readers take any bytes: bad pieces are skipped, counts and
// codes saturate, nothing is trusted.
TEST(GtkCanvasDecode, ReadersTolerateAnyInput) {
    using qev_core::Point;
    using qev_gtk::CanvasStop;
    EXPECT_EQ(qev_gtk::parse_point_list("0,0 10,5.5"),
              (std::vector<qev_core::Point>{{0, 0}, {10, 5.5}}));
    // Pieces are split at spaces, and each needs exactly two numbers around one comma. "x,3" and
    // "5,y" have a bad number, "4" has no comma and "6,7,8" has too many, so just the first and
    // the last are left.
    EXPECT_EQ(qev_gtk::parse_point_list("1,2  x,3 4 5,y 6,7,8 9,10"),
              (std::vector<qev_core::Point>{{1, 2}, {9, 10}}));
    EXPECT_TRUE(qev_gtk::parse_point_list("").empty());
    EXPECT_EQ(qev_gtk::parse_stop_list("0,ffff0000 1,7f0000ff"),
              (std::vector<CanvasStop>{{0, 0xffff0000}, {1, 0x7f0000ff}}));
    // A leading plus and extra leading zeros are accepted, as long as the value fits into 32 bits.
    // The stops with 1ffffffff, zz, an empty colour and a minus sign are dropped.
    EXPECT_EQ(qev_gtk::parse_stop_list("0,+FF 1,1ffffffff 2,zz 3, 4,000000001 0.5,-1"),
              (std::vector<CanvasStop>{{0, 0xff}, {4, 1}}));
    // The negative length is kept here, because the reader judges numbers and not dashes. What a
    // negative dash means is settled when painting.
    EXPECT_EQ(qev_gtk::parse_dash_list("4 x 2.5  -1"), (std::vector<double>{4, 2.5, -1}));

    struct Word {
        double word;
        int32_t opcode;
        uint64_t count;
    };
    // Both readers cut the fraction and read NaN as 0. They differ below zero, where a count stops
    // at 0 while an opcode keeps its sign, and each saturates at the ends of its own type.
    const std::vector<Word> words = {
        {7.9, 7, 7},
        {-3.5, -3, 0},
        {kNaN, 0, 0},
        {1e300, std::numeric_limits<int32_t>::max(), std::numeric_limits<uint64_t>::max()},
        {-kInf, std::numeric_limits<int32_t>::min(), 0},
    };
    for (const Word& w : words) {
        EXPECT_EQ(qev_gtk::canvas_opcode(w.word), w.opcode) << w.word;
        EXPECT_EQ(qev_gtk::canvas_count(w.word), w.count) << w.word;
    }
    using A = qev_gtk::CanvasTextAlign;
    // One number carries both alignments. It is cut to an integer first, negative values and NaN
    // fall back to the first choice of each, and 99 is held within the last ones.
    const std::vector<std::pair<double, A>> aligns = {{5, {1, 1}},  {0, {0, 0}},  {2.5, {0, 3}},
                                                      {-4, {0, 0}}, {99, {2, 3}}, {kNaN, {0, 0}}};
    for (const auto& [w, a] : aligns) EXPECT_EQ(qev_gtk::canvas_text_align(w), a) << w;
}

// An image surface to paint into, with pixel reads in unpremultiplied-free
// ARGB words (tests paint opaque colours).
class Surface {
  public:
    Surface(int w, int h)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
          cr_(cairo_create(surface_)) {}
    // The context holds its own reference to the surface, so both have to be released.
    ~Surface() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    cairo_t* cr() const { return cr_; }
    void paint(const CanvasCommands& c) { paint(c.records, c.strings); }
    void paint(const std::vector<double>& records, const std::vector<std::string>& strings = {}) {
        // No image lookup is passed, so buffers painted through this class contain no image
        // records; the image test calls the painter directly.
        qev_gtk::canvas_paint(cr_, records, strings);
        // Cairo may hold back drawing, so the surface is flushed before `at` reads its bytes.
        cairo_surface_flush(surface_);
    }
    // Reads one pixel as a native-endian word. Rows lie a stride apart, which can be more than
    // four bytes times the width. The caller has to keep x and y inside the surface.
    uint32_t at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    }
    // Pixels with any alpha in the row or column range.
    int inked(int x0, int y0, int x1, int y1) const {
        // The end row and end column are not included, so neighbouring ranges can share a border
        // without counting a pixel twice.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (at(x, y) >> 24) != 0;
        return n;
    }

  private:
    // Declared before the context because members are initialised in this order, and the context
    // is created from the surface.
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// The same ARGB layout as the colour slot of a record, so one constant serves both as input and as
// the expected pixel.
constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff, kGreen = 0xff00ff00;

TEST(GtkCanvasDecode, UntrustedBuffersNeverBreakTheContext) {
    struct Case {
        const char* name;
        std::vector<double> records;
        std::vector<std::string> strings;
        uint32_t at_5_5;  // the pixel (5, 5) afterwards
    };
    // Each buffer ends with a red fill of (0, 0, 10, 10) unless said otherwise.
    const Record fill_red = {0, 0, 0, 10, 10, 0, 0, 0, kRed};
    // Appends the red fill to a head. When the head is whole records, a red pixel shows that
    // painting went on after the bad ones. The partial head of five numbers shifts the fill
    // instead: the first record ends with 10 as its colour, which has no alpha, and the last five
    // numbers are dropped.
    auto then_red = [&](std::vector<double> head) {
        head.insert(head.end(), fill_red.begin(), fill_red.end());
        return head;
    };
    // In the scale bound case the second factor of 1e4 is refused. The two factors of 1e-4 then
    // bring the scale from 1e4 to 1 and on to 1e-4, so the fill shrinks to a thousandth of a pixel
    // and (5, 5) stays empty. Had all four been applied, the scale would be 1 again and the pixel
    // red.
    const std::vector<Case> cases = {
        {"empty buffer", {}, {}, 0},
        {"trailing partial record is not drawn", then_red({0, 0, 0, 10, 10}), {}, 0},
        {"only a partial record", {0, 0, 0, 10, 10, 0, 0, 0}, {}, 0},
        {"unknown opcodes draw nothing; a NaN opcode reads as 0",
         {99, 0, 0, 20, 20, 5, 6, 7, kRed, kNaN, 0, 0, 20, 20, 0, 0, 0, kBlue},
         {},
         kBlue},
        {"singular and non-finite transforms are left out",
         then_red({10, 0, 0, 0, 0, 0, 0, 0, 0, 10, kNaN, 0, 0, 1, 0, 0, 0, 0}),
         {},
         kRed},
        {"zero and non-finite ellipses draw nothing",
         then_red({3, 0, 0, 0, 10, 0, 0, 0, kBlue, 4, kInf, 0, 1, 1, 0, 0, 1, kBlue}),
         {},
         kRed},
        {"negative dashes stroke solid",
         then_red({18, 0, 0, 10, 0, 1, 0, 0, 0, 1, 20, 20, 5, 5, 0, 0, 1, kBlue}),
         {"-1 2"},
         kRed},
        {"huge repeat count reserves nothing and draws at the points given",
         {20, 1e300, 0, 0, 0, 0, 0, 0,  0,  21, 0, 0, kNaN, 1,
          0,  0,     0, 0, 0, 0, 0, 10, 10, 0,  0, 0, kRed},
         {},
         kRed},
        {"missing texts read as empty",
         then_red({11, 0, 0, 0, 0, 0, 0, 0, kBlue, 14, 0, 0, 1,    1,
                   3,  0, 0, 0, 7, 0, 0, 0, 0,     12, 0, 0, kBlue}),
         {},
         kRed},
        {"invalid UTF-8 and NUL in a text",
         then_red({7, 0, 20, 0, 0, 10, 0, 0, kBlue}),
         {std::string("a\xff\0b", 4)},
         kRed},
        {"text of a NaN or negative size draws nothing",
         {7, 0, 0, 0, 0, kNaN, 0, 0, kBlue, 7, 0, 0, 0, 0, -5, 0, 0, kBlue},
         {"W", "W"},
         0},
        {"non-finite rectangles, lines and text origins",
         then_red({0, kNaN, 0,    kInf,  5, 0,    0,    0, kBlue, 6,  kNaN, 0, 5,    kInf,
                   0, 0,    kNaN, kBlue, 7, kNaN, kInf, 0, 0,     10, 0,    0, kBlue}),
         {"W"},
         kRed},
        {"a radial gradient, then rectangles at an infinite x",
         then_red({14, 0.5, 0.5, 0.5, 0, 2, 1, 0, 0, 0, kInf,  0, 10, 10, 0, 0, 0, kBlue,
                   14, 0.5, 0.5, 0.5, 0, 2, 1, 0, 0, 1, -kInf, 0, 10, 10, 0, 0, 2, kBlue}),
         {"0,ff0000ff 1,ff0000ff", "0,ff0000ff 1,ff0000ff"},
         kRed},
        {"polygon clip without points clips everything away",
         then_red({17, 0, 0, 0, 0, 0, 4, 0, 0}),
         {"x y"},
         0},
        {"a transform whose product with the current one cannot be inverted is left out",
         then_red({8,  0,      0, 0, 0,     0, 0, 0, 0, 10, 1e-200, 0, 0, 1e200, 0, 0, 0, 0,
                   10, 1e-200, 0, 0, 1e200, 0, 0, 0, 0, 9,  0,      0, 0, 0,     0, 0, 0, 0}),
         {},
         kRed},
        {"a transform that would grow the scale beyond the bound is left out",
         then_red({10, 1e4,  0, 0, 1e4,  0, 0, 0, 0, 10, 1e4,  0, 0, 1e4,  0, 0, 0, 0,
                   10, 1e-4, 0, 0, 1e-4, 0, 0, 0, 0, 10, 1e-4, 0, 0, 1e-4, 0, 0, 0, 0}),
         {},
         0},
        {"restores pop only the buffer's own saves, never once per repeat point",
         then_red({9,  0, 0, 0, 0, 0, 0, 0, 0, 20, 2, 0, 0, 0, 0, 0, 0, 0,
                   21, 1, 1, 2, 2, 0, 0, 0, 0, 8,  0, 0, 0, 0, 0, 0, 0, 0,
                   9,  0, 0, 0, 0, 0, 0, 0, 0, 9,  0, 0, 0, 0, 0, 0, 0, 0}),
         {},
         kRed},
        {"sizes that underflow once scaled draw nothing",
         then_red({3, 0, 0, 1e-310, 1e-310, 0, 0, 0, kBlue, 4, 0, 0, 1e-300, 5, 0, 0, 1, kBlue}),
         {},
         kRed},
        {"text that cannot be shown under the current matrix is left out",
         then_red({8, 0, 0, 0, 0, 0,  0, 0, 0,     10, 100, 0, 0, 100, 0, 0, 0, 0,
                   7, 0, 0, 0, 0, 10, 0, 0, kBlue, 9,  0,   0, 0, 0,   0, 0, 0, 0}),
         {"W"},
         kRed},
        {"an arc sweeping many turns draws one ring",
         then_red({5, 0, 0, 40, 40, 0, 429490176, 1, kBlue}),
         {},
         kRed},
        {"radii beyond the bound draw nothing",
         then_red(
             {5, 0, 0, 1e300, 1e300, 0, 360, 1, kBlue, 2, 0, 0, 1e300, 1e300, 1e300, 0, 0, kBlue}),
         {},
         kRed},
    };
    for (const Case& c : cases) {
        // A new surface for each case, because an error in a cairo context sticks and would spoil
        // the cases after it.
        Surface s(30, 30);
        s.paint(c.records, c.strings);
        // The status is checked as well as the pixel, since a context in error ignores further
        // drawing without any other sign.
        EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS) << c.name;
        EXPECT_EQ(s.at(5, 5), c.at_5_5) << c.name;
    }
}

TEST(GtkCanvasPaint, ShapesColoursAndClips) {
    Surface s(40, 40);
    // The clip lies between save and restore, so it limits the blue rectangle to x from 20 to 25
    // and has no effect on the ellipse. The transform comes after the restore and therefore stays
    // in force at the end.
    const CanvasCommands c = flatten_drawing({
        cv::FillShape{cv::Rectangle{0, 0, 10, 10}, cv::Solid{red}},
        cv::Save{},
        cv::ClipShape{cv::Rectangle{20, 0, 5, 40}},
        cv::FillShape{cv::Rectangle{10, 0, 30, 10}, cv::Solid{{0, 0, 1, 1}}},
        cv::Restore{},
        cv::Transform{1, 0, 0, 1, 0, 20},
        cv::FillShape{cv::Ellipse{0, 0, 20, 20}, cv::Solid{{0, 1, 0, 1}}},
    });
    s.paint(c);
    EXPECT_EQ(s.at(5, 5), kRed);
    EXPECT_EQ(s.at(22, 5), kBlue);    // inside the clip
    EXPECT_EQ(s.at(15, 5), 0u);       // clipped away
    EXPECT_EQ(s.at(10, 30), kGreen);  // the ellipse, moved down by the transform
    EXPECT_EQ(s.at(1, 21), 0u);       // outside the ellipse, inside its box
    cairo_matrix_t m;
    // The test reads the matrix from the context itself: the painter undoes the saves of a buffer,
    // but not a transform made outside them.
    cairo_get_matrix(s.cr(), &m);
    EXPECT_EQ(m.y0, 20);  // the unbalanced transform persists
}

TEST(GtkCanvasPaint, StrokeStyleAppliesToTheNextStrokeOnly) {
    Surface s(40, 40);
    // Style record, then a fill (does not take it), then a stroke that does.
    CanvasCommands c;
    // Built by hand, because flattening puts a style record right before its own stroke and no
    // fill could come between them.
    c.records = {18, 0, 2, 5, 0, 2, 0, 0, 0};
    c.strings = {"2 2"};
    const CanvasCommands fill =
        flatten_drawing({cv::FillShape{cv::Rectangle{0, 0, 4, 4}, cv::Solid{red}}});
    // The stroke style sets just the width, so this line brings no style record of its own and has
    // to take the pending one.
    const CanvasCommands line = flatten_drawing(
        {cv::StrokeShape{cv::Line{0, 20, 40, 20}, cv::StrokeStyle{4}, cv::Solid{red}}});
    // The fill goes between style and stroke. If it used up the style, the line after it would be
    // solid and the gap check would fail.
    c.records.insert(c.records.end(), fill.records.begin(), fill.records.end());
    c.records.insert(c.records.end(), line.records.begin(), line.records.end());
    s.paint(c);
    // With two units on and two off, pixels 0 and 1 are inked, 2 and 3 are empty, and 4 and 5 are
    // inked again.
    EXPECT_EQ(s.at(1, 20), kRed);  // first dash
    EXPECT_EQ(s.at(3, 20), 0u);    // first gap
    EXPECT_EQ(s.at(5, 20), kRed);
    // After the stroke the context is back at cairo's defaults, so the style cannot leak into
    // later drawing.
    EXPECT_EQ(cairo_get_line_cap(s.cr()), CAIRO_LINE_CAP_BUTT);
    EXPECT_EQ(cairo_get_line_join(s.cr()), CAIRO_LINE_JOIN_MITER);
    EXPECT_EQ(cairo_get_miter_limit(s.cr()), 10.0);
    EXPECT_EQ(cairo_get_dash_count(s.cr()), 0);
}

TEST(GtkCanvasPaint, RepeatedStrokeIsDrawnAtEveryPoint) {
    Surface s(60, 20);
    cv::StrokeStyle round;
    round.width = 2;
    // The join is given so that the repeat carries a style record, which has to reach all copies
    // and not just the first.
    round.join = cv::LineJoin::round;
    s.paint(flatten_drawing({cv::RepeatShape{
        cv::Rectangle{0, 0, 8, 8}, {{2, 2}, {22, 2}, {42, 2}}, round, cv::Solid{red}}}));
    // A stroke of width 2 lies half on each side of the edge, so the top edge at y = 2 covers the
    // rows from 1 to 3, and row 6 is inside the outline.
    for (int x : {2, 22, 42}) {
        EXPECT_EQ(s.at(x + 4, 2), kRed) << x;  // top edge of the copy at x
        EXPECT_EQ(s.at(x + 4, 6), 0u) << x;    // its hollow middle
    }
    // The first copy ends at x = 11 with its stroke and the second begins at 21, so this pixel
    // lies between them.
    EXPECT_EQ(s.at(15, 2), 0u);
}

TEST(GtkCanvasPaint, GradientPaintsTheNextShapeOnly) {
    Surface s(40, 40);
    // Both stops have the same blue, so every pixel painted with the gradient has one exact
    // colour, wherever it lies.
    cv::LinearGradient blue{{{0, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}}}, 0, 0, 1, 0};
    cv::StrokeStyle wide;
    wide.width = 4;
    s.paint(flatten_drawing({
        cv::StrokeShape{cv::Rectangle{4, 4, 10, 10}, wide, blue},
        cv::FillShape{cv::Rectangle{20, 20, 10, 10}, cv::Solid{red}},
    }));
    // The stroke of width 4 around the left edge at x = 4 covers x from 2 to 6. Blue here and red
    // in the next shape show that the gradient was used once and then dropped.
    EXPECT_EQ(s.at(4, 8), kBlue);
    EXPECT_EQ(s.at(25, 25), kRed);

    // A repeated shape takes the gradient at every copy, not only the first.
    Surface repeated(40, 10);
    repeated.paint(flatten_drawing({cv::RepeatShape{
        cv::Rectangle{0, 0, 5, 5}, {{0, 0}, {10, 0}, {20, 0}}, std::nullopt, blue}}));
    for (int x : {2, 12, 22}) EXPECT_EQ(repeated.at(x, 2), kBlue) << x;
}

TEST(GtkCanvasPaint, RadialGradientFitsTheBox) {
    Surface s(200, 100);
    // Opaque in the centre, fading to nothing at the rim and beyond it.
    cv::RadialGradient g{{{0, {0, 1, 0, 1}}, {1, {0, 1, 0, 0}}}, 0.5, 0.5, 0.5};
    // The centre and radius are fractions of the shape's box. On a box of 200 by 100 the rim lies
    // 100 pixels from the centre across and 50 pixels down.
    s.paint(flatten_drawing({cv::FillShape{cv::Rectangle{0, 0, 200, 100}, g}}));
    auto alpha = [&](int x, int y) { return static_cast<int>(s.at(x, y) >> 24); };
    EXPECT_GE(alpha(100, 50), 250);
    // Halfway to the rim horizontally and vertically: the same alpha, so the
    // circle became an ellipse touching all four sides.
    EXPECT_NEAR(alpha(50, 50), 127, 4);
    EXPECT_NEAR(alpha(100, 25), 127, 4);
    // Alpha falls in proportion to the distance from the centre, so close to the rim next to
    // nothing is left.
    EXPECT_LE(alpha(1, 50), 4);
    EXPECT_LE(alpha(100, 0), 4);
    EXPECT_EQ(alpha(5, 5), 0);  // a corner lies outside it
}

TEST(GtkCanvasPaint, PathDataAndItsBox) {
    Surface s(20, 20);
    // The box is built from the end points of the commands. The control point at x = 15 is not
    // counted, and neither is the bulge of the curve beyond x = 10, so the width is 10.
    const qev_gtk::CanvasBox box =
        qev_gtk::svg_path_to_cairo(s.cr(), "M 0 0 L 10 0 Q 15 5 10 10 Z");
    EXPECT_EQ(box, (qev_gtk::CanvasBox{0, 0, 10, 10}));
    // The copy belongs to the caller and is freed below.
    cairo_path_t* path = cairo_copy_path(s.cr());
    bool found = false;
    // A path is an array of headers, each followed by its points. The header's length covers both,
    // so adding it leads to the next header.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        if (path->data[i].header.type != CAIRO_PATH_CURVE_TO) continue;
        found = true;
        // Cairo has no quadratic curves, so the command is raised to a cubic. Each control point
        // lies two thirds of the way from an end point to the quadratic one: 10 + 2/3 of 5 is
        // 40/3, and 0 + 2/3 of 5 is 10/3.
        EXPECT_NEAR(path->data[i + 1].point.x, 40.0 / 3, 0.005);  // cairo keeps 1/256 of a unit
        EXPECT_NEAR(path->data[i + 1].point.y, 10.0 / 3, 0.005);  // cairo keeps 1/256 of a unit
        EXPECT_NEAR(path->data[i + 2].point.x, 40.0 / 3, 0.005);  // cairo keeps 1/256 of a unit
        EXPECT_NEAR(path->data[i + 2].point.y, 20.0 / 3, 0.005);  // cairo keeps 1/256 of a unit
    }
    cairo_path_destroy(path);
    // Without this check a path with no curve at all would pass, because the loop would compare
    // nothing.
    EXPECT_TRUE(found);
    // Drops the path, so the next strings start without a current point.
    cairo_new_path(s.cr());

    // "M10" is no command: it and the numbers after it are skipped.
    EXPECT_EQ(qev_gtk::svg_path_to_cairo(s.cr(), "M10 5 5 L\t3\u00a04"),
              (qev_gtk::CanvasBox{3, 4, 0, 0}));
    // Neither command has both of its numbers, so nothing is added and the box stays empty.
    EXPECT_EQ(qev_gtk::svg_path_to_cairo(s.cr(), "M 1 x L 2"), (qev_gtk::CanvasBox{}));
}

TEST(GtkCanvasPaint, TextAlignmentAndPendingFont) {
    // Text needs GTK's fonts to be ready; the shape tests above do without this call.
    qev_gtk_test::init_gtk();
    // Centre/middle (5) puts the ink around (50, 20); start/top (0) below
    // and right of it.
    Surface centred(100, 40);
    centred.paint({7, 50, 20, 0, 0, 16, 5, 0, 0xff000000}, {"MMMM"});
    EXPECT_GT(centred.inked(0, 0, 50, 40), 0);
    EXPECT_GT(centred.inked(50, 0, 100, 40), 0);
    EXPECT_GT(centred.inked(0, 0, 100, 20), 0);
    EXPECT_GT(centred.inked(0, 20, 100, 40), 0);

    Surface top_left(100, 40);
    top_left.paint({7, 50, 20, 0, 0, 16, 0, 0, 0xff000000}, {"MMMM"});
    EXPECT_EQ(top_left.inked(0, 0, 50, 40), 0);
    EXPECT_EQ(top_left.inked(0, 0, 100, 20), 0);
    EXPECT_GT(top_left.inked(50, 20, 100, 40), 0);

    // A rectangle between a font record and a text drops the font: the text
    // draws exactly as without the font record.
    Surface plain(100, 40), dropped(100, 40);
    // This is the reference picture, drawn with the default font.
    plain.paint({7, 0, 0, 0, 0, 16, 0, 0, 0xff000000}, {"Wide"});
    // The three records are a font, a one-pixel rectangle at x = 90 and the text. The font record
    // still uses up its family text although the font is dropped; otherwise the text would read
    // "Monospace".
    dropped.paint({19, 900, 1, 0, 0, 0, 0, 0, 0, 0,  90, 0, 1,         1,
                   0,  0,   0, 0, 7, 0, 0, 0, 0, 16, 0,  0, 0xff000000},
                  {"Monospace", "Wide"});
    // The comparison stops at x = 80, short of the rectangle, so only the text can differ.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(plain.at(x, y), dropped.at(x, y)) << x << "," << y;
}

// What cairo is asked to draw, counted by an observer surface in front of
// an image surface: glyph runs and fills, and the pixels inked.
struct Observed {
    // The first two are raised by cairo's callbacks during the paint, the last is counted from the
    // pixels afterwards.
    int glyphs = 0, fills = 0, inked = 0;
};
Observed observe(const std::vector<double>& records, const std::vector<std::string>& strings) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    // The observer reports each operation and passes it on to the target, so the drawing can be
    // counted and looked at in one run.
    cairo_surface_t* observer =
        cairo_surface_create_observer(target, CAIRO_SURFACE_OBSERVER_NORMAL);
    // The callbacks keep the address of this object, so it has to stay in place until the observer
    // is gone.
    Observed o;
    cairo_surface_observer_add_glyphs_callback(
        observer,
        [](cairo_surface_t*, cairo_surface_t*, void* d) { ++static_cast<Observed*>(d)->glyphs; },
        &o);
    cairo_surface_observer_add_fill_callback(
        observer,
        [](cairo_surface_t*, cairo_surface_t*, void* d) { ++static_cast<Observed*>(d)->fills; },
        &o);
    cairo_t* cr = cairo_create(observer);
    qev_gtk::canvas_paint(cr, records, strings);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    // The context and the observer are closed before the pixels are read, so that everything drawn
    // has reached the target. The target is then flushed, because its bytes are read directly.
    cairo_destroy(cr);
    cairo_surface_finish(observer);
    cairo_surface_destroy(observer);
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            o.inked += (*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) >> 24) != 0;
    cairo_surface_destroy(target);
    return o;
}

TEST(GtkCanvasPaint, LargeTextIsFilledAsOutlinesNotRasterisedAsGlyphs) {
    qev_gtk_test::init_gtk();
    // Cairo keeps every glyph it shows rasterised whole, so the memory of a
    // shown text grows with the square of its size; beyond a few hundred
    // pixels it is filled instead. Baseline-aligned at the surface's foot,
    // so some of every glyph is on it.
    struct Case {
        const char* name;
        std::vector<double> records;
        bool as_glyphs;
    };
    // What counts is the size after the transform: 70 under a scale of 4 is 280, which is treated
    // like the plain size of 300.
    const std::vector<Case> cases = {
        {"text of an ordinary size", {7, 0, 60, 0, 0, 16, 2, 0, 0xff000000}, true},
        {"text whose glyphs would each take a 400-pixel square",
         {7, 0, 64, 0, 0, 300, 2, 0, 0xff000000},
         false},
        {"text that a scale makes as large",
         {10, 4, 0, 0, 4, 0, 0, 0, 0, 7, 0, 16, 0, 0, 70, 2, 0, 0xff000000},
         false},
    };
    for (const Case& c : cases) {
        const Observed o = observe(c.records, {"WM"});
        // Exactly one of the two ways must be used. The ink check after it makes sure that a text
        // is not simply left out.
        EXPECT_EQ(o.glyphs > 0, c.as_glyphs) << c.name;
        EXPECT_EQ(o.fills > 0, !c.as_glyphs) << c.name;
        EXPECT_GT(o.inked, 0) << c.name << ": it is drawn either way";
    }
}

TEST(GtkCanvasPaint, DashesBeyondThePaintsBudgetOfPiecesStrokeSolid) {
    // A stroke style record with the dash text, then one stroke.
    auto dashed = [](std::vector<double> head, std::vector<double> stroke) {
        // The head goes before the style, so a transform in it is already in force when the stroke
        // is made.
        std::vector<double> r = std::move(head);
        const std::vector<double> style = {18, 0, 0, 10, 0, 2, 0, 0, 0};
        r.insert(r.end(), style.begin(), style.end());
        r.insert(r.end(), stroke.begin(), stroke.end());
        return r;
    };
    const std::vector<double> repeated_line = {20, 8,  0,  0,  0, 0,  0,   0, 0,  21, 0,  4,
                                               0,  12, 0,  20, 0, 28, 21,  0, 36, 0,  44, 0,
                                               52, 0,  60, 6,  0, 0,  1e4, 0, 0,  0,  2,  kRed};
    struct Case {
        const char* name;
        std::vector<double> records;
        std::string dashes;
        int y, x0;   // the row the stroke runs along, from x0 to the surface's edge
        bool solid;  // else dashed: many of the row's pixels lie in gaps
    };
    // Dashes and gaps both count as pieces: 10,000 units at 2 each make 5,000. The arc has a
    // radius of 10,000, so its half circle of about 31,400 units at 0.5 each makes about 60,000.
    // For the repeat, six copies with 30,000 pieces still fit the budget, and the eighth, at
    // 40,000, does not.
    const std::vector<Case> cases = {
        {"a short dashed line keeps its gaps", dashed({}, {6, 0, 20, 60, 20, 0, 0, 4, kRed}), "2 2",
         20, 0, false},
        {"a dotted line 10,000 long of 5,000 pieces keeps its gaps",
         dashed({}, {6, 0, 20, 1e4, 20, 0, 0, 4, kRed}), "2 2", 20, 0, false},
        {"a dashed line of 50,000 pieces", dashed({}, {6, 0, 20, 1e5, 20, 0, 0, 4, kRed}), "2 2",
         20, 0, true},
        {"a dashed arc of 60,000 pieces",
         dashed({}, {5, -1e4 + 32, 20, 2e4, 2e4, 180, 180, 4, kRed}), "0.5 0.5", 20, 0, true},
        {"a rectangle of 80,000 pieces under a skew",
         dashed({10, 1, 0, 0.5, 1, 0, 0, 0, 0}, {1, 0, 10, 2000, 2000, 0, 0, 2, kRed}), "0.1 0.1",
         10, 6, true},
        // Eight copies of a line of 5,000 pieces, at rows 4, 12, … 60: the
        // copies share the paint's budget, so the last ones stroke solid.
        {"the first copies of a repeated dotted line", dashed({}, repeated_line), "2 2", 4, 0,
         false},
        {"the sixth copy", dashed({}, repeated_line), "2 2", 44, 0, false},
        {"the copies past the budget", dashed({}, repeated_line), "2 2", 60, 0, true},
    };
    for (const Case& c : cases) {
        Surface s(64, 64);
        s.paint(c.records, {c.dashes});
        EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS) << c.name;
        int opaque = 0;
        // Only full alpha counts, so the partly covered pixels at the ends of a dash are not taken
        // for solid ones.
        for (int x = c.x0; x < 64; ++x) opaque += (s.at(x, c.y) >> 24) == 255;
        // A pattern of 2 on and 2 off makes about half of the 64 pixels opaque, well under the
        // limit of 48.
        if (c.solid)
            EXPECT_EQ(opaque, 64 - c.x0) << c.name << ": stroked solid";
        else
            EXPECT_LT(opaque, (64 - c.x0) * 3 / 4) << c.name << ": dashed";
        EXPECT_EQ(cairo_get_dash_count(s.cr()), 0) << c.name;
    }
}

TEST(GtkCanvasStore, StoresPerWidgetAndPaintsIt) {
    qev_gtk_test::init_gtk();
    // Sinking the floating references makes the test the owner, so it decides below when each
    // widget is finalized.
    GtkWidget* area = g_object_ref_sink(gtk_drawing_area_new());
    GtkWidget* label = g_object_ref_sink(gtk_label_new(""));
    const cv::Drawing first = {cv::FillShape{cv::Rectangle{0, 0, 10, 10}, cv::Solid{red}}};
    const cv::Drawing second = {
        cv::FillShape{cv::Rectangle{0, 0, 10, 10}, cv::Solid{{0, 0, 1, 1}}}};

    EXPECT_FALSE(qev_gtk::canvas_drawing(area));
    qev_gtk::set_canvas_drawing(area, qev::AnyValue::of(first));
    qev_gtk::set_canvas_drawing(area, qev::AnyValue::of(second));  // replaces
    // A value that is not a drawing is ignored: it neither replaces nor clears the second drawing,
    // as the comparison below shows.
    qev_gtk::set_canvas_drawing(area, qev::AnyValue::of(std::string("not a drawing")));
    // A label is not a drawing area, so nothing is stored for it, and the null widget after it is
    // passed over too.
    qev_gtk::set_canvas_drawing(label, qev::AnyValue::of(first));
    qev_gtk::set_canvas_drawing(nullptr, qev::AnyValue::of(first));
    // The store keeps the flattened commands, not the drawing, so the result is compared with a
    // fresh flattening.
    EXPECT_EQ(qev_gtk::canvas_drawing(area), flatten_drawing(second));
    EXPECT_FALSE(qev_gtk::canvas_drawing(label));

    Surface s(20, 20);
    qev_gtk::paint_canvas(area, s.cr(), 20, 20);
    // `paint_canvas` is called directly and not through `Surface::paint`, so the flush before the
    // pixel read has to be made here.
    cairo_surface_flush(cairo_get_target(s.cr()));
    EXPECT_EQ(s.at(5, 5), kBlue);

    qev_gtk::release_widget(nullptr, area);  // as the backend does before it lets go
    EXPECT_FALSE(qev_gtk::canvas_drawing(area));
    Surface empty(20, 20);
    qev_gtk::paint_canvas(area, empty.cr(), 20, 20);  // nothing stored: paints nothing
    cairo_surface_flush(cairo_get_target(empty.cr()));
    EXPECT_EQ(empty.at(5, 5), 0u);

    // A finalized widget takes its buffer with it.
    qev_gtk::set_canvas_drawing(area, qev::AnyValue::of(first));
    // The address serves just to ask the store; after the unref there is no widget behind it.
    GtkWidget* const address = area;
    g_object_unref(area);
    EXPECT_FALSE(qev_gtk::canvas_drawing(address));

    // The backend's teardown drops the buffers of live widgets.
    const auto live = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_drawing_area_new());
    qev_gtk::set_canvas_drawing(live.get(), qev::AnyValue::of(first));
    qev_gtk::teardown_backend_state();
    EXPECT_FALSE(qev_gtk::canvas_drawing(live.get()));
    g_object_unref(label);
}

}  // namespace

namespace {

TEST(GtkCanvasPaint, ImagesFromTheImageRecords) {
    qev_gtk_test::init_gtk();
    // Keys travel through the records as doubles, so a key has to be an integer that a double
    // holds exactly.
    constexpr uint64_t kKey = 0x51;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
    gdk_pixbuf_fill(pixbuf, 0x0000ffff);  // opaque blue
    qev_gtk::ImageRecord record;
    // The record takes over the test's only reference to the pixbuf, so there is no unref in this
    // test.
    record.pixbuf = qev_gtk::ObjectRef<GdkPixbuf>::adopt(pixbuf);
    record.width = record.height = 4;
    qev_gtk::store_image_record(kKey, std::move(record));

    // The painter asks for images through this callback and gets the key from the record. Here it
    // leads to the records stored by the backend.
    const qev_gtk::CanvasImageLookup images = [](uint64_t key) {
        return qev_gtk::canvas_image(key);
    };
    Surface s(60, 40);
    // Scaled onto 12 x 12 at (0, 0); half opacity at (20, 0); an unknown key
    // and a zero-size box (second row) draw nothing.
    const std::vector<double> records = {
        22, 0, 0,  12, 12, kKey,     1, 0, 0, 22, 20, 0,  12, 12, kKey, 0.5, 0, 0,
        22, 0, 25, 12, 12, kKey + 1, 1, 0, 0, 22, 20, 25, 0,  12, kKey, 1,   0, 0};
    // Painted directly, since the `Surface` helper has no parameter for the lookup.
    qev_gtk::canvas_paint(s.cr(), records, {}, images);
    cairo_surface_flush(cairo_get_target(s.cr()));
    EXPECT_EQ(s.at(6, 6), kBlue);
    EXPECT_EQ(s.at(6, 16), 0u);  // below the scaled image
    // Half of 255 is 127.5, and the tolerance allows for rounding in either direction.
    EXPECT_NEAR(static_cast<int>(s.at(26, 6) >> 24), 128, 2);
    // The second row starts at y = 25, so any ink from row 22 down would come from the unknown key
    // or from the box without width.
    EXPECT_EQ(s.inked(0, 22, 60, 40), 0);
    qev_gtk::forget_widget(kKey);
}

}  // namespace
