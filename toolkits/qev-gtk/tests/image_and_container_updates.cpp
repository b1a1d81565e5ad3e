// Image pictures (sources, tints, the image folders) and container
// background updates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/widget_helpers.hpp"
#include "lib/images/image_files.hpp"
#include "lib/kinds/apply_props.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"
#include "qev_test/stderr_capture.hpp"

using qev_spec::PieceKind;

namespace {

namespace fs = std::filesystem;
namespace tree = qev_core::tree;
using qev::Rgba;

// An opaque green image without an alpha channel, saved as PNG.
void write_green_png(const fs::path& file) {
    // The pixbuf is 3 by 2 pixels, so an image decoded from this file gives six pixel words, the
    // count the tests below expect. The fill value is read as RGBA, and its last byte has no
    // effect on a pixbuf without an alpha channel.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0x00ff00ffu);
    // A failed assertion returns from this helper, not from the SetUp that called it. gtest allows
    // ASSERT macros just in functions that return void.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
}

// The texture's pixels as cairo ARGB32 words (premultiplied, native order).
std::vector<uint32_t> pixels_of(GdkPaintable* paintable) {
    // A null paintable or one that is not a texture gives an empty vector, so a comparison with
    // six expected words fails in the test instead of crashing here.
    if (paintable == nullptr || !GDK_IS_TEXTURE(paintable)) return {};
    GdkTexture* texture = GDK_TEXTURE(paintable);
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<uint32_t> out(static_cast<std::size_t>(w) * h);
    // The stride is in bytes: four per pixel and no padding between rows, which matches the w * h
    // words reserved above.
    gdk_texture_download(texture, reinterpret_cast<guchar*>(out.data()), 4 * w);
    return out;
}

// gtest makes a new fixture object for each test, so the folder, the toolkit and the held widgets
// start afresh every time.
class GtkImageUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process reuse the name, which works because TearDown removes
        // the folder.
        root = fs::temp_directory_path() / ("qev-gtk-images-" + std::to_string(getpid()));
        fs::create_directories(root / "sub");
        write_green_png(root / "dot.png");
        write_green_png(root / "sub" / "leaf.png");
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a test looks for the file. The name resolves like a real image; it is the decoding that
        // fails.
        std::ofstream(root / "broken.png") << "not an image";
        image_root.emplace("QEV_IMAGE_ROOT", root.c_str());
        qev_gtk::set_event_sink([](uint64_t, tree::NodeEvent) {});
    }
    void TearDown() override {
        // The widget references go first, so that none of them outlives the backend state torn
        // down next. The folder goes last, after the environment override that points at it.
        held.clear();
        qev_gtk::teardown_backend_state();
        image_root.reset();
        fs::remove_all(root);
    }
    GtkWidget* make(qev_spec::NodeKind kind, const auto& p) {
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), 4);
        // The reference stays in held until TearDown, which lets the tests work with the bare
        // widget pointer returned here.
        held.push_back(*ref);
        return qev_gtk::as_widget(*ref);
    }
    template <class U>
    void apply(GtkWidget* w, qev_spec::NodeKind kind, const U& update) {
        // The static type of the update matters as much as its value, because apply_props receives
        // it type-erased. That is why callers wrap a new key or name in ImageSource instead of
        // passing it bare.
        qev_gtk::apply_props(toolkit, qev_gtk::widget_ref(w), kind, qev::AnyRef::to(update));
    }
    std::string file_of(GtkWidget* picture) {
        // The picture keeps ownership of the GFile, so it is not released here, whereas the path
        // string below is a fresh allocation that must be freed.
        GFile* file = gtk_picture_get_file(GTK_PICTURE(picture));
        if (file == nullptr) return "";
        char* path = g_file_get_path(file);
        std::string out = path != nullptr ? path : "";
        g_free(path);
        return out;
    }

    fs::path root;
    // Optional, so that the override can start in SetUp once root is known and end in TearDown
    // before the folder is removed.
    std::optional<qev_test::ScopedEnv> image_root;
    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    std::vector<qev_spec::WidgetRef> held;
};

// Words are laid out as 0xAARRGGBB. With full alpha, premultiplied and plain channel values are
// the same, so the constants can be compared directly.
constexpr uint32_t kOpaqueRed = 0xffff0000u;
constexpr uint32_t kOpaqueGreen = 0xff00ff00u;

TEST_F(GtkImageUpdates, ImageNamesResolveOnlyInsideTheImageFolders) {
    struct Case {
        const char* name;
        std::optional<fs::path> expected;
    };
    // A named string is needed because the table stores its c_str() pointer, which must stay valid
    // through the loop.
    const std::string absolute = (root / "dot").string();
    const Case cases[] = {
        {"dot", root / "dot.png"},        {"sub/leaf", root / "sub" / "leaf.png"},
        {"missing", std::nullopt},        {"", std::nullopt},
        {"../dot", std::nullopt},         {"sub/../dot", std::nullopt},
        {absolute.c_str(), std::nullopt},
    };
    for (const Case& c : cases) {
        // Names carry no extension. Both "sub/../dot" and the absolute name would lead to the
        // existing dot.png, so an empty result for them shows that the form of the name is
        // refused, not that a file is absent.
        std::optional<std::string> found = qev_gtk::image_file(c.name);
        if (c.expected)
            EXPECT_EQ(found, c.expected->string()) << c.name;
        else
            EXPECT_EQ(found, std::nullopt) << c.name;
    }
}

TEST_F(GtkImageUpdates, TintRedrawsTheNamedImageAndNoTintShowsTheFileAgain) {
    GtkWidget* picture = make(PieceKind::Image, qev_spec::ImageProps{.source = std::string("dot")});
    EXPECT_EQ(file_of(picture), (root / "dot.png").string());

    // The file is green, so six red words can come just from a redraw: the tint replaces the
    // colour instead of blending with it.
    apply(picture, PieceKind::Image, qev_spec::ImageTintUpdate{Rgba{1, 0, 0, 1}});
    GdkPaintable* tinted = gtk_picture_get_paintable(GTK_PICTURE(picture));
    EXPECT_EQ(pixels_of(tinted), std::vector<uint32_t>(6, kOpaqueRed));

    // Removing the tint works from the remembered name "dot", which must therefore survive the
    // tinted redraw.
    apply(picture, PieceKind::Image, qev_spec::ImageTintUpdate{std::nullopt});
    EXPECT_EQ(file_of(picture), (root / "dot.png").string());
    EXPECT_EQ(pixels_of(gtk_picture_get_paintable(GTK_PICTURE(picture))),
              std::vector<uint32_t>(6, kOpaqueGreen));

    // A tint that cannot be drawn (the file does not decode) falls back to the
    // plain file; here there is none, so the picture keeps what it shows.
    GtkWidget* broken =
        make(PieceKind::Image, qev_spec::ImageProps{.source = std::string("broken")});
    // Comparing the pointer before and after holds whatever the picture showed at first, even
    // nothing, and would also notice an equal-looking replacement.
    GdkPaintable* before = gtk_picture_get_paintable(GTK_PICTURE(broken));
    apply(broken, PieceKind::Image, qev_spec::ImageTintUpdate{Rgba{1, 0, 0, 1}});
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(broken)), before);
}

TEST_F(GtkImageUpdates, BuiltWithATintShowsTheTintedImage) {
    // Scaled by 255, the red channel 1.5 would be 382 and the green channel -1 would be -255.
    // Clamping gives 255 and 0, hence the same red word as an in-range tint. Without it the
    // channels could spill or wrap.
    GtkWidget* picture = make(PieceKind::Image, qev_spec::ImageProps{.tint = Rgba{1.5, -1, 0, 1},
                                                                     .source = std::string("dot")});
    EXPECT_EQ(pixels_of(gtk_picture_get_paintable(GTK_PICTURE(picture))),
              std::vector<uint32_t>(6, kOpaqueRed));  // channels clamped to 0..255
}

TEST_F(GtkImageUpdates, DataSourcesDecodeAndIgnoreTints) {
    gchar* bytes = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents((root / "dot.png").c_str(), &bytes, &length, nullptr));
    // The bytes are copied into the vector, so the GLib buffer can be freed straight away.
    auto data = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
    g_free(bytes);

    GtkWidget* picture =
        make(PieceKind::Image, qev_spec::ImageProps{.source = qev_spec::ImageData(data)});
    GdkPaintable* decoded = gtk_picture_get_paintable(GTK_PICTURE(picture));
    EXPECT_EQ(pixels_of(decoded), std::vector<uint32_t>(6, kOpaqueGreen));
    // No name is remembered for data, so a tint has nothing to redraw.
    apply(picture, PieceKind::Image, qev_spec::ImageTintUpdate{Rgba{1, 0, 0, 1}});
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), decoded);

    auto junk = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    GtkWidget* undecodable =
        make(PieceKind::Image, qev_spec::ImageProps{.source = qev_spec::ImageData(junk)});
    // Bytes that do not decode still produce a widget, just one with nothing to show.
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(undecodable)), nullptr);
}

TEST_F(GtkImageUpdates, ImageKeySourcesShowTheDecodedRecord) {
    // The adopting wrapper takes over the reference that the constructor returns, so no unref
    // follows here.
    const auto pixbuf =
        qev_gtk::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2));
    gdk_pixbuf_fill(pixbuf.get(), 0x00ff00ffu);
    qev_gtk::ImageRecord record;
    record.texture =
        qev_gtk::ObjectRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get()));
    record.width = 3;
    record.height = 2;
    // The raw pointer is taken before the record is moved away. It serves for an identity check:
    // the picture must show this very texture, not a copy.
    GdkTexture* texture = record.texture.get();
    // The record has to be stored before the picture is built, since building with key 41 looks it
    // up.
    qev_gtk::store_image_record(41, std::move(record));

    GtkWidget* picture =
        make(PieceKind::Image, qev_spec::ImageProps{.source = qev_spec::ImageKey{41}});
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), GDK_PAINTABLE(texture));
    // An unknown key leaves the picture as it was.
    apply(picture, PieceKind::Image, qev_spec::ImageSource(qev_spec::ImageKey{42}));
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), GDK_PAINTABLE(texture));
    qev_gtk::forget_widget(41);
}

TEST_F(GtkImageUpdates, SourceUpdatesAndTypeGates) {
    GtkWidget* picture =
        make(PieceKind::Image, qev_spec::ImageProps{.source = std::string("missing")});
    // A name without a file is not a build failure; the picture simply starts empty.
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);
    // A tint of a name without a file leaves the picture alone.
    apply(picture, PieceKind::Image, qev_spec::ImageTintUpdate{Rgba{1, 0, 0, 1}});
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);

    // A new source is shown and remembered for the next tint.
    apply(picture, PieceKind::Image, qev_spec::ImageSource(std::string("sub/leaf")));
    EXPECT_EQ(file_of(picture), (root / "sub" / "leaf.png").string());
    apply(picture, PieceKind::Image, qev_spec::ImageTintUpdate{Rgba{1, 0, 0, 1}});
    // Had the tint still used the first name, "missing", there would be nothing to redraw and the
    // picture would stay green.
    EXPECT_EQ(pixels_of(gtk_picture_get_paintable(GTK_PICTURE(picture))),
              std::vector<uint32_t>(6, kOpaqueRed));

    // Other update types, and image updates on another kind's widget, do nothing.
    GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(picture));
    apply(picture, PieceKind::Image, qev_spec::LabelUpdate{qev_spec::label_update::Text{"x"}});
    // A bare Rgba holds the same data as a tint but is not an ImageTintUpdate, so it must not be
    // taken for one.
    apply(picture, PieceKind::Image, Rgba{0, 0, 1, 1});
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), shown);
    GtkWidget* label = make(PieceKind::Label, qev_spec::LabelProps{.text = "plain"});
    // The kind argument claims an image while the widget is a label, so apply_props has to check
    // the widget itself before treating it as a picture.
    apply(label, PieceKind::Image, qev_spec::ImageTintUpdate{Rgba{1, 0, 0, 1}});
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "plain");
}

// The class name ends in the widget's address in decimal, which is unique among live widgets and
// so ties a rule to one widget.
std::string surface_class_of(GtkWidget* w) {
    return "qev-surface-" + std::to_string(reinterpret_cast<uintptr_t>(w));
}

TEST(GtkSurfaces, RuleTextFormatsColourAndRadius) {
    // Address 42 is not a real object, so surface_rule may format the pointer but must not follow
    // it. It also makes the expected text constant.
    const void* w = reinterpret_cast<const void*>(uintptr_t{42});
    struct Case {
        std::optional<Rgba> colour;
        double radius;
        const char* rule;
    };
    // Colour channels are multiplied by 255 and rounded: 0.5 gives 127.5, written as 128, and 1.2
    // gives 306, which is not capped, while -0.1 comes out as 0. Alpha is written unscaled and
    // without an exponent, even at 0.000001. A radius of zero or less adds no declaration, and
    // with no colour either the body is empty.
    const Case cases[] = {
        {Rgba{1, 0, 0, 0.5}, 12,
         ".qev-surface-42 { background-color: rgba(255,0,0,0.5);border-radius: 12px; }"},
        {std::nullopt, 0, ".qev-surface-42 {  }"},
        {Rgba{1.2, -0.1, 0.5, 1}, 0, ".qev-surface-42 { background-color: rgba(306,0,128,1); }"},
        {std::nullopt, 2.5, ".qev-surface-42 { border-radius: 2.5px; }"},
        {Rgba{0, 0, 0, 0.000001}, -1,
         ".qev-surface-42 { background-color: rgba(0,0,0,0.000001); }"},
    };
    for (const Case& c : cases) EXPECT_EQ(qev_gtk::surface_rule(w, c.colour, c.radius), c.rule);
}

TEST(GtkSurfaces, ContainerBackgroundUpdatesRestyleItsOwnSurface) {
    qev_gtk_test::init_gtk();
    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    auto built = qev_gtk::build_widget(toolkit, PieceKind::Container,
                                       qev::AnyRef::to(qev_spec::ContainerProps{}), 3);
    ASSERT_TRUE(built);
    GtkWidget* w = qev_gtk::as_widget(*built);
    auto apply = [&](const auto& update) {
        qev_gtk::apply_props(toolkit, *built, PieceKind::Container, qev::AnyRef::to(update));
    };
    // Default props give the container no rule at all, which differs from the empty rule left
    // after a colour is cleared below.
    EXPECT_EQ(qev_gtk::surface_rule_of(w), std::nullopt);

    // A bare colour is not the container's update type.
    apply(Rgba{1, 0, 0, 1});
    EXPECT_EQ(qev_gtk::surface_rule_of(w), std::nullopt);

    const std::string rule = "." + surface_class_of(w) + " { background-color: rgba(0,0,255,1); }";
    // The update type is an optional colour, so the same type can set a background or, when empty,
    // remove it.
    apply(std::optional<Rgba>(Rgba{0, 0, 1, 1}));
    EXPECT_TRUE(gtk_widget_has_css_class(w, surface_class_of(w).c_str()));
    // The number beside the rule text counts loads: 1 after the first colour, still 1 after the
    // repeat, and 2 once the colour is cleared.
    EXPECT_EQ(qev_gtk::surface_rule_of(w), (qev_gtk::SurfaceRule{rule, 1}));
    // The same colour again (as the first run of a computed background
    // sends it) loads nothing.
    apply(std::optional<Rgba>(Rgba{0, 0, 1, 1}));
    EXPECT_EQ(qev_gtk::surface_rule_of(w), (qev_gtk::SurfaceRule{rule, 1}));

    apply(std::optional<Rgba>());
    EXPECT_EQ(qev_gtk::surface_rule_of(w),
              (qev_gtk::SurfaceRule{"." + surface_class_of(w) + " {  }", 2}));

    // A rounded container built with its surface: the rule carries the radius.
    auto rounded = qev_gtk::build_widget(
        toolkit, PieceKind::Container,
        qev::AnyRef::to(qev_spec::ContainerProps{.corner_radius = 8, .clip = true}), 5);
    GtkWidget* r = qev_gtk::as_widget(*rounded);
    // The count starts at 1 for this widget although the other container has reached 2, so it is
    // kept per widget.
    EXPECT_EQ(qev_gtk::surface_rule_of(r),
              (qev_gtk::SurfaceRule{"." + surface_class_of(r) + " { border-radius: 8px; }", 1}));
    // Both references are released before the backend state is torn down, the same order the image
    // fixture keeps.
    built.reset();
    rounded.reset();
    qev_gtk::teardown_backend_state();
}

}  // namespace
