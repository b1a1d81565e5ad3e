// Helpers that widget creation shares with property application: surfaces
// and tints, button content, picture sources, choices and text areas.
// Button and picture icons come from the icon theme and the image folders
// until the framework's own icon lookup exists.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/signals.hpp"
#include "qev/any_value.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_gtk {

using qev_spec::Rgba;

// Label styling is the text services' (src/text/label_style.hpp).
// Gives the widget its own class "qev-surface-<address>" and style provider
// (dropped with the widget) and loads it with the colour and radius; a rule
// equal to the loaded one is not loaded again. Clip or a radius hides
// overflow.
void surface_class(GtkWidget* widget, std::optional<Rgba> color, bool clip, double radius);
// The rule text of a surface widget's provider: ".qev-surface-<address> { ... }".
std::string surface_rule(const void* widget, std::optional<Rgba> color, double radius);
// The rule last loaded for a surface widget and how often a rule was loaded;
// none when the widget has no surface.
struct SurfaceRule {
    std::string rule;
    unsigned loads = 0;
    friend bool operator==(const SurfaceRule&, const SurfaceRule&) = default;
};
std::optional<SurfaceRule> surface_rule_of(GtkWidget* widget);
// Button styles: the accent style adds "suggested-action"; a tint adds the
// class "qev-tint-<rrggbb>", whose rule (background and contrasting text
// colour) is installed once per colour and shared by every button of that
// tint; other styles are plain. A new style first removes the classes of the
// old one. Each style also sets the colour the button's icon is drawn in,
// and a button that shows content is redrawn in it.
inline constexpr std::string_view kTintClassPrefix = "qev-tint-";
void tint_classes(GtkWidget* button, const qev_spec::ButtonStyle& style);
// The class of a tint colour: "qev-tint-" and six lower-case hex digits.
std::string tint_class(const Rgba& tint);
// The colour the button's icon is drawn in; none before its style is set.
std::optional<Rgba> content_colour(GtkWidget* button);
// Sets the widget's tooltip text (null or empty: none). GTK asks the display
// where the pointer is whenever the tooltip of a visible widget changes, so
// that a tooltip shown under the pointer follows the new text: two round
// trips to the X server. A widget being built (no parent yet) shows no
// tooltip, so its text is set without asking.
void set_tooltip(GtkWidget* widget, const char* text);
// Shows the label, the icon or both; symbols are drawn in the button's
// content colour. The content is remembered for a later style.
void set_button_content(GtkWidget* button, const std::string& label,
                        const qev_spec::ButtonIcon& icon, bool icon_only);
// Pictures remember the name of their image source (the empty text for
// data), so that a later tint can redraw the same image.
void remember_image_name(GtkWidget* picture, const qev_spec::ImageSource& source);
std::optional<std::string> remembered_image_name(GtkWidget* picture);
// Shows the named image's file from the image folders; a name without a file
// leaves the picture as it was.
void set_picture_file(GtkWidget* picture, std::string_view name);
// A name is looked up in the application's resource bundle first, then in the
// image folders; data is decoded; an image key shows the decoded image kept
// under it. Nothing found or decodable: no change.
void set_picture_source(GtkWidget* picture, const qev_spec::ImageSource& source);
// The named image with every pixel's colour replaced by the tint's, its alpha
// kept, or an empty handle when there is no such image file.
ObjectRef<GdkTexture> tinted_texture(std::string_view name, Rgba color);

// Adds the style sheet to the display at the application's priority; the
// display keeps the provider.
void add_display_style_sheet(GdkDisplay* display, const char* css);

// The two presses that open a menu on a widget: a secondary-button click and
// a long press, added to the widget (which owns them). Connecting their
// "pressed" handlers is the caller's.
struct MenuPresses {
    GtkGesture* click = nullptr;
    GtkGesture* long_press = nullptr;
};
MenuPresses add_menu_presses(GtkWidget* widget);

// The picker's widget: a drop-down, or a box of toggle or radio buttons.
GtkWidget* build_choice(const qev_spec::PickerProps& props, uint64_t node);
// The text area: a text view in a scrolled window in an overlay that also
// holds the placeholder label.
GtkWidget* build_text_area(const qev_spec::TextAreaProps& props, uint64_t node);
// The navigation and inspector hosts are built in lib/nav/nav_hosts.hpp and
// lib/nav/inspector_host.hpp.

}  // namespace qev_gtk
