// Widget captures, and the decode / encode of image requests with the image
// records they share.
#include "lib/windows/capture.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "lib/base/theme.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using qev_core::tree::EncodeRequest;
using qev_core::tree::NodeEvent;
namespace events = qev_core::tree::events;

using Rgba = std::array<uint8_t, 4>;

// Holds one decoded image as tightly packed rows, so pixels must have width * height * 4 bytes for
// at() to work.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // R8G8B8A8, unpremultiplied
    // Does no range check, so x and y must lie inside the image. In a 40-wide image, at(5, 15)
    // reads four bytes from (15 * 40 + 5) * 4 = 2420. The cast makes the whole product std::size_t
    // instead of int.
    Rgba at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// Goes through GdkTexture and turns its premultiplied pixels into plain RGBA, so that tests can
// compare colours directly. Returns nullopt when the bytes can't be loaded as a texture.
std::optional<Decoded> decode_png(const std::vector<uint8_t>& png) {
    GBytes* bytes = g_bytes_new(png.data(), png.size());
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    // g_bytes_new copied the data and the texture takes whatever reference it needs, so this one
    // is dropped before the null check and both paths release it.
    g_bytes_unref(bytes);
    if (texture == nullptr) return std::nullopt;
    Decoded out;
    out.width = gdk_texture_get_width(texture);
    out.height = gdk_texture_get_height(texture);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Cairo's ARGB32 layout: premultiplied B, G, R, A in memory (little endian).
    gdk_texture_download(texture, out.pixels.data(), static_cast<gsize>(out.width) * 4);
    // Swapping the first and third bytes turns B, G, R, A into R, G, B, A.
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        std::swap(out.pixels[i], out.pixels[i + 2]);
        const uint8_t a = out.pixels[i + 3];
        // Alpha 0 would divide by zero and alpha 255 needs no change. Otherwise the colour is
        // scaled back up, rounding down: a stored 64 at alpha 128 becomes 64 * 255 / 128 = 127.
        if (a != 0 && a != 255)
            for (int c = 0; c < 3; ++c)
                out.pixels[i + c] = static_cast<uint8_t>(out.pixels[i + c] * 255 / a);
    }
    g_object_unref(texture);
    return out;
}

// Paints its left half pure red and leaves the right half undrawn.
void paint_left_half_red(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    // At the 40-pixel width used here this covers x from 0 to 20, so the tests sample x = 5 for
    // red and x = 35 for the undrawn half.
    cairo_rectangle(cr, 0, 0, width / 2.0, height);
    cairo_fill(cr);
}

// A shown window holding a 40 × 30 half-red drawing area, allocated.
struct ShownArea {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    ShownArea() {
        qev_gtk_test::init_gtk();
        window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        area = gtk_drawing_area_new();
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), 40);
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), 30);
        // Start alignment keeps the area at its content size. With the default fill alignment it
        // would stretch with the window, and the 40 × 30 checks would depend on the window's size.
        gtk_widget_set_halign(area, GTK_ALIGN_START);
        gtk_widget_set_valign(area, GTK_ALIGN_START);
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), paint_left_half_red, nullptr,
                                       nullptr);
        gtk_box_append(GTK_BOX(box), area);
        gtk_window_set_child(GTK_WINDOW(window), box);
        gtk_window_present(GTK_WINDOW(window));
        // Presenting doesn't allocate at once, so the main loop runs until the area has a width.
        // Captures of a widget without a size fail.
        qev_gtk_test::iterate_until([&] { return gtk_widget_get_width(area) > 0; });
    }
    // Destroying the window also releases the box and the area, so area must not be used after
    // this.
    ~ShownArea() { gtk_window_destroy(GTK_WINDOW(window)); }
};

// Checks that a capture scale of 2, even with spaces around it, doubles the image and fills
// undrawn parts with the window background. The values 4.5, 0.25, nan and inf behave as if the
// variable were unset: factor 1 and a transparent background.
TEST(GtkCapture, WidgetCaptureHasTheWidgetsSizeAndPixelsUnderEachCaptureScale) {
    ShownArea shown;
    ASSERT_EQ(gtk_widget_get_width(shown.area), 40);
    ASSERT_EQ(gtk_widget_get_height(shown.area), 30);
    struct Case {
        const char* scale;  // null: unset
        int factor;
        bool opaque;
    };
    const Case cases[] = {
        {nullptr, 1, false}, {" 2 ", 2, true},  {"4.5", 1, false},
        {"0.25", 1, false},  {"nan", 1, false}, {"inf", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale ? c.scale : "unset");
        // Lives for one pass of the loop, so each case sets up the variable for itself. The unset
        // case removes it explicitly, in case the test process inherited a value.
        std::optional<qev_test::ScopedEnv> env;
        if (c.scale)
            env.emplace("QEV_CAPTURE_SCALE", c.scale);
        else
            g_unsetenv("QEV_CAPTURE_SCALE");
        const auto shot = qev_gtk::snapshot_widget_png(shown.area);
        ASSERT_TRUE(shot.ok()) << *shot.error;
        const auto image = decode_png(shot.png);
        ASSERT_TRUE(image);
        // For " 2 " this expects 80 × 60. The sample points scale too: (5, 15) becomes (10, 30),
        // still in the red half, and (35, 15) becomes (70, 30), still in the undrawn one.
        EXPECT_EQ(image->width, 40 * c.factor);
        EXPECT_EQ(image->height, 30 * c.factor);
        EXPECT_EQ(image->at(5 * c.factor, 15 * c.factor), (Rgba{255, 0, 0, 255}));
        const Rgba undrawn = image->at(35 * c.factor, 15 * c.factor);
        if (c.opaque)
            EXPECT_EQ(undrawn, (Rgba{250, 250, 251, 255}));  // the light window background
        else
            EXPECT_EQ(undrawn[3], 0);
    }
}

// A scale of 1 leaves the size alone but still puts the capture over the background, unlike an
// unset variable. The red half must stay unchanged by it.
TEST(GtkCapture, ScaledCaptureInTheDarkSchemeIsOverTheDarkBackground) {
    ShownArea shown;
    // libadwaita has to be initialised before its default style manager is used; repeated calls do
    // nothing.
    adw_init();
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_DARK);
    ASSERT_TRUE(qev_gtk::is_dark());
    qev_test::ScopedEnv env("QEV_CAPTURE_SCALE", "1");
    const auto shot = qev_gtk::widget_png(shown.area);
    ASSERT_TRUE(shot.ok()) << *shot.error;
    const auto image = decode_png(shot.png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->at(35, 15), (Rgba{34, 34, 38, 255}));
    EXPECT_EQ(image->at(5, 15), (Rgba{255, 0, 0, 255}));
}

TEST(GtkCapture, UnallocatedWidgetsAndMissingWindowsFailWithTheirTexts) {
    qev_gtk_test::init_gtk();
    // A new widget has a floating reference. Sinking it gives the test a reference of its own,
    // released by the unref at the end, since no parent ever takes the widget.
    GtkWidget* loose = g_object_ref_sink(gtk_drawing_area_new());
    EXPECT_EQ(qev_gtk::widget_png(loose).error, "zero-size window");
    EXPECT_EQ(qev_gtk::snapshot_widget_png(nullptr).error, "no window");
    qev_gtk::BackendRecord record;
    EXPECT_EQ(qev_gtk::snapshot_window_png(record).error, "no window");
    EXPECT_EQ(qev_gtk::snapshot_root_png(record).error, "no window");
    // The record now has a root widget, but that widget sits in no window, which gives a different
    // text from the empty record above.
    record.main_root = qev_gtk::ObjectRef<GtkWidget>::retain(loose);
    EXPECT_EQ(qev_gtk::snapshot_root_png(record).error, "no window root");
    g_object_unref(loose);
}

// The record's root is the area and not the window, so the two captures can differ in size. Sizes
// are compared without a factor, so this relies on no enlarging capture scale being set.
TEST(GtkCapture, RootCaptureCoversTheWholeWindowAndWindowCaptureItsRoot) {
    ShownArea shown;
    qev_gtk::BackendRecord record;
    record.main_root = qev_gtk::ObjectRef<GtkWidget>::retain(shown.area);
    const auto content = qev_gtk::snapshot_window_png(record);
    const auto whole = qev_gtk::snapshot_root_png(record);
    ASSERT_TRUE(content.ok() && whole.ok());
    const auto a = decode_png(content.png), b = decode_png(whole.png);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, 40);
    EXPECT_EQ(b->width, gtk_widget_get_width(shown.window));
    EXPECT_EQ(b->height, gtk_widget_get_height(shown.window));
}

// Image requests answer through events; the test collects them.
struct EventLog {
    std::vector<std::pair<uint64_t, NodeEvent>> events;
    EventLog() {
        // The sink keeps a pointer to this log, so the log must stay where it is while events
        // arrive. It must also be installed before the first request, or that answer would be
        // missed.
        qev_gtk::set_event_sink(
            [this](uint64_t target, NodeEvent e) { events.emplace_back(target, std::move(e)); });
    }
    // Needs at least one collected event, and std::get throws if the newest one is not an E. The
    // reference points into the vector, so finish with it before sending another request, which
    // may reallocate the storage.
    template <class E>
    const E& last() const {
        EXPECT_EQ(events.back().first, qev_core::NodeId::first_root_target);
        return std::get<E>(events.back().second);
    }
};

// PNG bytes of a solid w × h pixbuf, with or without an alpha channel.
std::vector<uint8_t> solid_png(int w, int h, bool alpha) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    // The value is read as RGBA, so its last byte makes the colour opaque. With alpha set, the PNG
    // has an alpha channel although no pixel is transparent.
    gdk_pixbuf_fill(pixbuf, 0x2080c0ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::vector<uint8_t> out(buffer, buffer + size);
    // The buffer was allocated by the save call and has been copied into out, so it is freed here.
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// JPEG bytes of the same solid colour at the given quality: a scaled solid
// image encodes to exactly these when the quality option was passed.
std::vector<uint8_t> solid_jpeg(int w, int h, const char* quality) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    gdk_pixbuf_fill(pixbuf, 0x2080c0ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    // Options are pairs of key and value strings closed by a null, which is why the quality is
    // passed as text.
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", quality, nullptr);
    std::vector<uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// The size and format of encoded bytes as the pixbuf loader reads them.
struct Read {
    int width = 0, height = 0;
    std::optional<std::string> format;
};
// A result of 0 × 0 means that no pixbuf came out, and an empty format means that the loader
// recognised none.
Read read_encoded(const std::vector<uint8_t>& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    // The loader must be closed before it is released, and closing also completes the decoding.
    gdk_pixbuf_loader_close(loader, nullptr);
    Read r;
    // The pixbuf belongs to the loader and is not unreferenced, whereas the format name below is a
    // new string that must be freed.
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
        r.width = gdk_pixbuf_get_width(p);
        r.height = gdk_pixbuf_get_height(p);
    }
    if (GdkPixbufFormat* f = gdk_pixbuf_loader_get_format(loader)) {
        gchar* name = gdk_pixbuf_format_get_name(f);
        r.format = name;
        g_free(name);
    }
    g_object_unref(loader);
    return r;
}

TEST(GtkCapture, DecodeKeepsTheRecordAndEncodeAnswersEachRequest) {
    qev_gtk_test::init_gtk();
    EventLog log;
    // Stores the decoded image under 42 and answers request 7. No main loop runs before the answer
    // is read, so it has to arrive during the call.
    qev_gtk::texture_pixels(7, 42, solid_png(400, 200, false));
    const auto& info = log.last<events::ImageInfo>();
    EXPECT_EQ(info.request, 7u);
    EXPECT_EQ(std::get<events::ImageDesc>(info.outcome),
              (events::ImageDesc{400, 200, 1.0, qev_gtk::kImagePng, false, 42}));

    struct Case {
        EncodeRequest how;
        int width, height;  // 0: the request fails
        const char* format;
    };
    // The last two numbers of a request form a box that the image is fitted into with its
    // proportions kept. For 400 × 200 in 100 × 100 the smaller ratio, 0.25, gives 100 × 50; in 40
    // × 400 it is 0.1, giving 40 × 20.
    const Case cases[] = {
        {{qev_gtk::kImageJpeg, true, 0.8, true, 100, 100}, 100, 50, "jpeg"},
        {{qev_gtk::kImagePng, false, 1, true, 1000, 1000}, 400, 200, "png"},  // no upscaling
        {{qev_gtk::kImagePng, false, 1, false, 0, 0}, 400, 200, "png"},
        {{qev_gtk::kImageTiff, false, 1, false, 0, 0}, 400, 200, "tiff"},
        {{qev_gtk::kImageBmp, false, 1, true, 40, 400}, 40, 20, "bmp"},
        {{qev_gtk::kImageWebp, false, 1, false, 0, 0}, 0, 0, nullptr},
    };
    uint64_t request = 100;
    for (const Case& c : cases) {
        // Taken before the increment, so the case traced as 100 is sent as request 101.
        SCOPED_TRACE(request);
        qev_gtk::encode_image(++request, 42, c.how);
        const auto& done = log.last<events::ImageEncoded>();
        EXPECT_EQ(done.request, request);
        if (c.format == nullptr) {
            EXPECT_EQ(std::get<uint8_t>(done.outcome), qev_gtk::kEncodeFailed);
            // A failed outcome holds a code instead of bytes, so reading it as a vector below
            // would throw.
            continue;
        }
        const auto& encoded = std::get<std::vector<uint8_t>>(done.outcome);
        const Read r = read_encoded(encoded);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        // The quality 0.8 must reach the encoder as "80". The comparison of bytes works because
        // scaling a solid image leaves it solid.
        if (c.how.has_quality) {
            EXPECT_EQ(encoded, solid_jpeg(c.width, c.height, "80"));
        }
    }

    // Nothing was stored under 43, which is answered with its own code, distinct from a failed
    // encoding.
    qev_gtk::encode_image(200, 43, EncodeRequest{});
    EXPECT_EQ(std::get<uint8_t>(log.last<events::ImageEncoded>().outcome), qev_gtk::kEncodeNoImage);
}

TEST(GtkCapture, UndecodableBytesFailAndKeepTheEarlierRecordUntilForgotten) {
    qev_gtk_test::init_gtk();
    EventLog log;
    qev_gtk::texture_pixels(1, 9, solid_png(3, 2, true));
    // A full PNG signature followed by rubbish: the format is recognisable, so the failure comes
    // from decoding the content.
    const std::vector<uint8_t> junk = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
    qev_gtk::texture_pixels(2, 9, junk);
    EXPECT_EQ(std::get<events::ImageFailure>(log.last<events::ImageInfo>().outcome), 0);

    qev::AnyValue value = qev_gtk::widget_record(9);
    // The pointer comes from value, which has to stay alive while record is used. Width 3 and the
    // alpha flag show that the first image survived the failed request.
    const auto* record = value.get_if<qev_gtk::ImageRecord>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 3);
    EXPECT_TRUE(record->alpha);
    EXPECT_NE(record->pixbuf.get(), nullptr);
    GdkPixbuf* pixbuf = qev_gtk::image_record_pixbuf(9);
    ASSERT_NE(pixbuf, nullptr);
    // The call hands over a reference that the caller must release.
    g_object_unref(pixbuf);

    qev_gtk::forget_widget(9);
    qev_gtk::forget_widget(9);  // forgetting twice is harmless
    EXPECT_FALSE(qev_gtk::widget_record(9).has_value());
    EXPECT_EQ(qev_gtk::image_record_texture(9), nullptr);
    // After forgetting, an encode request is still answered, with the same code as for an image
    // that never existed.
    qev_gtk::encode_image(3, 9, EncodeRequest{});
    EXPECT_EQ(std::get<uint8_t>(log.last<events::ImageEncoded>().outcome), qev_gtk::kEncodeNoImage);
}

TEST(GtkCapture, ImageFormatsAreKnownByTheirFirstBytes) {
    // The length is given explicitly because some signatures contain zero bytes and others are cut
    // short on purpose. In the cases below, "\x18" is a separate literal from "ftyp" because the f
    // would otherwise be read as another hex digit.
    auto bytes = [](const char* text, std::size_t n) {
        return std::vector<uint8_t>(text, text + n);
    };
    // Cut signatures, such as 7 of the 8 PNG bytes, must stay unknown. RIFF and ftyp are
    // containers shared by several formats, so bytes 8 to 11 decide: WEBP and heic are accepted,
    // WAVE and mp42 are not.
    const std::pair<std::vector<uint8_t>, uint8_t> cases[] = {
        {bytes("\x89PNG\r\n\x1a\n", 8), qev_gtk::kImagePng},
        {bytes("\x89PNG\r\n\x1a", 7), qev_gtk::kImageUnknown},
        {bytes("BM", 2), qev_gtk::kImageBmp},
        {bytes("B", 1), qev_gtk::kImageUnknown},
        {bytes("BMxyz", 5), qev_gtk::kImageBmp},
        {bytes("\xff\xd8\xff", 3), qev_gtk::kImageJpeg},
        {bytes("GIF89a", 6), qev_gtk::kImageGif},
        {bytes("GIF87", 5), qev_gtk::kImageUnknown},
        {bytes("II\x2a\x00", 4), qev_gtk::kImageTiff},
        {bytes("MM\x00\x2a", 4), qev_gtk::kImageTiff},
        {bytes("RIFF....WEBP", 12), qev_gtk::kImageWebp},
        {bytes("RIFF....WAVE", 12), qev_gtk::kImageUnknown},
        {bytes("\0\0\0\x18"
               "ftypheic",
               12),
         qev_gtk::kImageHeif},
        {bytes("\0\0\0\x18"
               "ftypmp42",
               12),
         qev_gtk::kImageUnknown},
        {{}, qev_gtk::kImageUnknown},
    };
    for (const auto& [input, format] : cases)
        EXPECT_EQ(qev_gtk::image_format(input), format) << input.size();
}

}  // namespace
