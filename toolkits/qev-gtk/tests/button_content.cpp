// Button content: the icon image of a code or an asset name, alone or beside
// the label, with the tooltip and the accessible name that go with it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../src/lib/widget_helpers.hpp"
#include "gtk_test_support.hpp"
#include "qev_spec/piece_props.hpp"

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
            const bool labeled = GTK_IS_BOX(child) &&
                                 GTK_IS_LABEL(gtk_widget_get_last_child(child)) &&
                                 std::string(gtk_label_get_text(GTK_LABEL(
                                     gtk_widget_get_last_child(child)))) == "Play";
            EXPECT_EQ(labeled, c.labeled);
        } else {
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Play");
        }
        EXPECT_EQ(tooltip_of(button), c.tooltip);
        g_object_unref(button);
    }
}

}  // namespace
