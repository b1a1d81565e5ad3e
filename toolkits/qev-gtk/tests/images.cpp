// Symbol images loaded from asset files.
#include "qev_gtk/images.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/stderr_capture.hpp"
#include "qev_test/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Rgb = std::array<uint8_t, 3>;
using Rgba8 = std::array<uint8_t, 4>;

// A temporary asset folder used both as the vector and the image root.
struct AssetDir {
    // Members are initialised in this order and destroyed in reverse: the folder must exist before
    // the two variables point to it, and the variables are gone before temp is destroyed.
    qev_test::TempDir temp{"qev-images"};
    fs::path dir = temp.path();
    qev_test::ScopedEnv svg_root{"QEV_VECTOR_SVG_ROOT", dir.c_str()},
        image_root{"QEV_IMAGE_ROOT", dir.c_str()};
    // The shape is solid red, a colour the tests never expect back, so a symbol that was not
    // recoloured would stand out.
    void write_svg(const char* name) const {
        std::ofstream(dir / (std::string(name) + ".svg"))
            << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
               "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/></svg>";
    }
    void write_raster(const char* name, const char* type, int w, int h, bool alpha) const {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
        gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
        const std::string path = (dir / (std::string(name) + "." + type)).string();
        // The pixbuf writer calls the format "jpeg" while the file ends in ".jpg". Building a
        // std::string makes this a comparison of text, not of pointers.
        gdk_pixbuf_save(pixbuf, path.c_str(), type == std::string("jpg") ? "jpeg" : type, nullptr,
                        nullptr);
        g_object_unref(pixbuf);
    }
};

// Plain copies of what was read, so they stay usable after inspect has released the image.
struct Shown {
    int width = 0, height = 0, pixel_size = 0;
    Rgb centre{};
    uint8_t alpha = 0;
};

// The size of the image's texture and the colour of its centre pixel.
std::optional<Shown> inspect(GtkWidget* image) {
    if (image == nullptr) return std::nullopt;
    Shown s;
    s.pixel_size = gtk_image_get_pixel_size(GTK_IMAGE(image));
    // The texture is borrowed from the image, which is why the image is released at the very end.
    GdkTexture* texture = GDK_TEXTURE(gtk_image_get_paintable(GTK_IMAGE(image)));
    s.width = gdk_texture_get_width(texture);
    s.height = gdk_texture_get_height(texture);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_texture(texture);
    // Rows may be padded, so the row offset uses the rowstride and not width times channels. For
    // an 8 by 6 image this reads row 3, column 4.
    const guint8* p = gdk_pixbuf_get_pixels(pixbuf) +
                      (s.height / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                      (s.width / 2) * gdk_pixbuf_get_n_channels(pixbuf);
    s.centre = {p[0], p[1], p[2]};
    s.alpha = gdk_pixbuf_get_has_alpha(pixbuf) ? p[3] : 255;
    g_object_unref(pixbuf);
    // This consumes the caller's image: the pointer passed in must not be used afterwards.
    g_object_unref(image);
    return s;
}

TEST(GtkImages, AssetsLoadAsRecolouredSymbolImages) {
    qev_gtk_test::init_gtk();
    adw_init();
    // With no tint the symbol colour follows the style manager, so the scheme is forced to keep
    // the result independent of the desktop's setting.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_LIGHT);
    AssetDir assets;
    assets.write_svg("both");
    assets.write_raster("both", "png", 12, 12, true);
    assets.write_raster("photo", "jpg", 8, 6, false);

    // The vector file wins over a raster of the same name, at 40 × 40.
    auto both = inspect(qev_gtk::image_from_file("both", std::nullopt));
    ASSERT_TRUE(both);
    // Both files would end up the same colour, so size is what tells them apart: the raster is 12
    // by 12.
    EXPECT_EQ(both->width, 40);
    EXPECT_EQ(both->height, 40);
    EXPECT_EQ(both->pixel_size, 20);
    EXPECT_EQ(both->centre, (Rgb{26, 26, 26}));

    // A JPEG gets alpha and becomes a solid rectangle of the tint colour,
    // as translucent as the tint (a dimmed control's symbol).
    auto photo = inspect(qev_gtk::image_from_file("photo", qev::Rgba{1, 0.5, 0, 0.2}));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width, 8);
    EXPECT_EQ(photo->height, 6);
    // Channels are truncated: 0.5 * 255 = 127.5 becomes 127. The values are not premultiplied, or
    // red would read 51, the alpha from 0.2 * 255.
    EXPECT_EQ(photo->centre, (Rgb{255, 127, 0}));
    EXPECT_EQ(photo->alpha, 51);

    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_DARK);
    // The same file now comes out white, so the colour is chosen at load time from the current
    // scheme.
    auto dark = inspect(qev_gtk::image_from_file("both", std::nullopt));
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->centre, (Rgb{255, 255, 255}));

    for (const char* bad : {"missing", "", "../both", "/tmp/both"})
        EXPECT_EQ(qev_gtk::image_from_file(bad, std::nullopt), nullptr) << bad;
}

TEST(GtkImages, SymbolColourClampsTintChannelsAndKeepsTheTintsAlpha) {
    // Scaling truncates here too: 0.999 * 255 = 254.7 gives 254, and 0.35 * 255 = 89.25 gives 89
    // below.
    EXPECT_EQ(qev_gtk::symbol_colour(qev::Rgba{-1, 2, 0.999, 1}), (Rgba8{0, 255, 254, 255}));
    EXPECT_EQ(qev_gtk::symbol_colour(qev::Rgba{1, 1, 1, 0.35}), (Rgba8{255, 255, 255, 89}));
}

TEST(GtkImages, RecolourScalesAlphaByTheColoursAndLeavesOpaquePixbufsAlone) {
    // The pixbuf's alpha 0x80 scaled by the colour's alpha.
    for (const auto& [alpha, expected] :
         {std::pair<uint8_t, uint8_t>{255, 0x80}, {0, 0}, {51, 26}}) {
        const auto held =
            qev_gtk::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2));
        GdkPixbuf* rgba = held.get();
        gdk_pixbuf_fill(rgba, 0x11223380);
        qev_gtk::recolour_pixbuf(rgba, 1, 2, 3, alpha);
        // This is the last pixel, row 1 and column 2, so a loop that stops early or ignores the
        // rowstride would be noticed.
        const guint8* p = gdk_pixbuf_get_pixels(rgba) + gdk_pixbuf_get_rowstride(rgba) + 2 * 4;
        EXPECT_EQ((Rgba8{p[0], p[1], p[2], p[3]}), (Rgba8{1, 2, 3, expected})) << int(alpha);
    }

    GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
    gdk_pixbuf_fill(rgb, 0x11223300);
    qev_gtk::recolour_pixbuf(rgb, 1, 2, 3);
    // The first byte is still 0x11 and not 1: without an alpha channel there is no shape to keep,
    // and the pixbuf is left untouched.
    EXPECT_EQ(gdk_pixbuf_get_pixels(rgb)[0], 0x11);
    g_object_unref(rgb);
}

}  // namespace
