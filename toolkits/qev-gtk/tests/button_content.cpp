// Button content: the icon image of a code or an asset name, alone or beside
// the label, with the tooltip and the accessible name that go with it; button
// styles: the accent class, shared tint classes and the content colour.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/base/widget_helpers.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_spec/piece_props.hpp"

// Xlib's macros would break the headers above, so it comes last.
// clang-format off
#include <gdk/x11/gdkx.h>
// clang-format on

namespace {

std::string tooltip_of(GtkWidget* widget) {
    const char* text = gtk_widget_get_tooltip_text(widget);
    return text != nullptr ? text : "";
}

TEST(GtkButtonContent, IconCodesAndNamesBecomeImagesBesideOrInsteadOfTheLabel) {
    qev_gtk_test::init_gtk();
    struct Case {
        qev_spec::ButtonIcon icon;
        bool icon_only;
        bool image;    // an image is shown
        bool labeled;  // the label is shown too
        const char* tooltip;
    } cases[] = {
        {uint8_t{24}, true, true, false, "Play"},
        {uint8_t{24}, false, true, true, ""},
        {uint8_t{48}, true, true, false, "Play"},  // a built-in symbol, no theme name
        {std::string("no-such-asset"), true, false, true, ""},
        {std::monostate{}, false, false, true, ""},
    };
    for (const Case& c : cases) {
        GtkWidget* button = g_object_ref_sink(gtk_button_new_with_label("old"));
        qev_gtk::set_button_content(button, "Play", c.icon, c.icon_only);
        GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
        const bool image = GTK_IS_IMAGE(child) ||
                           (GTK_IS_BOX(child) && GTK_IS_IMAGE(gtk_widget_get_first_child(child)));
        EXPECT_EQ(image, c.image) << c.icon.index() << c.icon_only;
        if (c.image) {
            GtkWidget* picture = GTK_IS_IMAGE(child) ? child : gtk_widget_get_first_child(child);
            EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(picture)), 20);
            const bool labeled =
                GTK_IS_BOX(child) && GTK_IS_LABEL(gtk_widget_get_last_child(child)) &&
                std::string(gtk_label_get_text(GTK_LABEL(gtk_widget_get_last_child(child)))) ==
                    "Play";
            EXPECT_EQ(labeled, c.labeled);
        } else {
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Play");
        }
        EXPECT_EQ(tooltip_of(button), c.tooltip);
        g_object_unref(button);
    }
}

using qev_gtk::ObjectRef;
using qev_spec::ButtonLook;
using qev_spec::ButtonStyle;
using Rgb = std::array<uint8_t, 3>;

std::vector<std::string> style_classes(GtkWidget* widget) {
    std::vector<std::string> out;
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** c = classes; c != nullptr && *c != nullptr; ++c)
        if (std::string_view(*c).starts_with("qev-tint-") ||
            std::string_view(*c) == "suggested-action")
            out.emplace_back(*c);
    g_strfreev(classes);
    return out;
}

// The colours of the visible pixels of an icon-only button's image.
std::set<Rgb> icon_colours(GtkWidget* button) {
    GtkWidget* image = gtk_button_get_child(GTK_BUTTON(button));
    if (!GTK_IS_IMAGE(image)) return {};
    GdkPaintable* paintable = gtk_image_get_paintable(GTK_IMAGE(image));
    if (!GDK_IS_TEXTURE(paintable)) return {};
    const auto pixbuf =
        ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_get_from_texture(GDK_TEXTURE(paintable)));
    std::set<Rgb> colours;
    const int n = gdk_pixbuf_get_n_channels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf.get()); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf.get()); ++x) {
            const guint8* p = pixels + y * stride + x * n;
            if (n == 4 && p[3] == 0) continue;
            colours.insert(Rgb{p[0], p[1], p[2]});
        }
    return colours;
}

class GtkButtonStyles : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        adw_init();
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           ADW_COLOR_SCHEME_FORCE_LIGHT);
    }
    void TearDown() override {
        buttons.clear();
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           ADW_COLOR_SCHEME_DEFAULT);
        qev_gtk::teardown_backend_state();
    }
    GtkWidget* button() {
        buttons.push_back(ObjectRef<GtkWidget>::sink(gtk_button_new_with_label("Go")));
        return buttons.back().get();
    }
    std::vector<ObjectRef<GtkWidget>> buttons;
};

TEST_F(GtkButtonStyles, ButtonsOfOneTintShareItsClassAndRule) {
    const std::size_t installed = qev_gtk::backend_state().tint_providers.borrow()->size();
    GtkWidget* first = button();
    GtkWidget* second = button();
    qev_gtk::tint_classes(first, ButtonStyle::tinted({1.0, 0.5, 0.0, 1}));
    qev_gtk::tint_classes(second, ButtonStyle::tinted({1.0, 0.5, 0.0, 0.3}));
    EXPECT_EQ(style_classes(first), (std::vector<std::string>{"qev-tint-ff7f00"}));
    EXPECT_EQ(style_classes(second), (std::vector<std::string>{"qev-tint-ff7f00"}));
    EXPECT_EQ(qev_gtk::backend_state().tint_providers.borrow()->size(), installed + 1);
    // The shared rule gives the text colour that contrasts with orange.
    GdkRGBA colour{};
    gtk_style_context_get_color(gtk_widget_get_style_context(first), &colour);
    EXPECT_EQ((std::array<float, 3>{colour.red, colour.green, colour.blue}),
              (std::array<float, 3>{0, 0, 0}));

    // A new style replaces the classes of the old one.
    qev_gtk::tint_classes(first, ButtonStyle::of(ButtonLook::Accent));
    EXPECT_EQ(style_classes(first), (std::vector<std::string>{"suggested-action"}));
    qev_gtk::tint_classes(first, ButtonStyle::tinted({0, 0, 1, 1}));
    EXPECT_EQ(style_classes(first), (std::vector<std::string>{"qev-tint-0000ff"}));
    for (uint8_t plain : {0, 1, 4, 255}) {
        qev_gtk::tint_classes(first, ButtonStyle{plain, {}});
        EXPECT_TRUE(style_classes(first).empty()) << int(plain);
    }
    EXPECT_EQ(style_classes(second), (std::vector<std::string>{"qev-tint-ff7f00"}));

    // Channels are clamped and truncated into the class name.
    EXPECT_EQ(qev_gtk::tint_class({1.7, -0.2, 0.999, 1}), "qev-tint-ff00fe");
}

TEST_F(GtkButtonStyles, IconsAreDrawnInTheContentColourOfTheStyle) {
    // Code 48 has no theme icon: its built-in symbol is drawn.
    GtkWidget* go = button();
    const struct {
        ButtonStyle style;
        Rgb colour;
    } cases[] = {
        {ButtonStyle::tinted({0, 0, 0.6, 1}), {255, 255, 255}},  // white on dark blue
        {ButtonStyle::tinted({1, 1, 0, 1}), {0, 0, 0}},          // black on yellow
        {ButtonStyle::of(ButtonLook::Accent), {255, 255, 255}},
        {ButtonStyle{}, {26, 26, 26}},  // plain, light scheme
    };
    qev_gtk::tint_classes(go, cases[0].style);
    qev_gtk::set_button_content(go, "Go", uint8_t{48}, true);
    for (const auto& c : cases) {
        // A new style alone redraws the icon that is shown.
        qev_gtk::tint_classes(go, c.style);
        EXPECT_EQ(icon_colours(go), (std::set<Rgb>{c.colour})) << int(c.style.tag);
        EXPECT_EQ(tooltip_of(go), "Go");
    }
}

// GTK asks the X server where the pointer is whenever a visible widget's
// tooltip changes; a widget not on screen shows no tooltip, and setting its
// text sends nothing to the server.
TEST(GtkButtonContent, TooltipsOfWidgetsNotOnScreenAskTheServerNothing) {
    qev_gtk_test::init_gtk();
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) GTEST_SKIP() << "needs an X11 display";
    Display* server = gdk_x11_display_get_xdisplay(display);
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "visible" : "hidden");
        const auto button = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_button_new());
        gtk_widget_set_visible(button.get(), visible);
        const unsigned long before = XNextRequest(server);
        qev_gtk::set_tooltip(button.get(), "Play");
        EXPECT_EQ(XNextRequest(server), before);
        EXPECT_EQ(tooltip_of(button.get()), "Play");
        EXPECT_EQ(gtk_widget_get_visible(button.get()), visible);
        qev_gtk::set_tooltip(button.get(), nullptr);
        EXPECT_EQ(tooltip_of(button.get()), "");
    }
}

}  // namespace
