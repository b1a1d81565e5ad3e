// Helpers that widget creation shares with property application: label
// text and style, surfaces and tints, button content, picture sources,
// choices, text areas, navigation hosts, canvas painting and navigation-menu
// rows. Their fuller behaviour (fonts, styled runs, tint style sheets, icon
// lookup, canvas commands, row images and badges) joins later; the
// signatures are final.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qev/any_value.hpp"
#include "qev_gtk/kind_props.hpp"
#include "qev_gtk/signals.hpp"

namespace qev_gtk {

using props::Rgba;

// Label styling is the text services' (qev_gtk/text/label_style.hpp).
void surface_class(GtkWidget* widget, std::optional<Rgba> color, bool clip, double radius);
void tint_classes(GtkWidget* button, const props::ButtonStyle& style);
void set_button_content(GtkWidget* button, const std::string& label,
                        const props::ButtonIcon& icon, bool icon_only);
void set_picture_source(GtkWidget* picture, const props::ImageSource& source);
// A texture of the image in the colour, or null when there is none.
GdkTexture* tinted_texture(const props::ImageSource& source, Rgba color);

// The picker's widget: a drop-down, or a box of toggle or radio buttons.
GtkWidget* build_choice(const props::PickerProps& props, uint64_t node);
// The text area: a text view in a scrolled window in an overlay that also
// holds the placeholder label.
GtkWidget* build_text_area(const props::TextAreaProps& props, uint64_t node);
// The navigation host of the mode: a view switcher over a view stack, a
// navigation view, or a split.
GtkWidget* build_nav_host(const props::NavProps& props, uint64_t node);
GtkWidget* build_inspector_host(const props::InspectorProps& props, uint64_t node);

void canvas_paint(GtkWidget* canvas, cairo_t* cr, int width, int height);

// A row of a navigation menu's list box (floating reference).
GtkWidget* nav_menu_row(const props::NavMenuProps& props, std::size_t index);

}  // namespace qev_gtk
