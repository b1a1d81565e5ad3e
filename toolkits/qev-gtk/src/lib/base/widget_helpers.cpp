// Shared widget helpers (see the header).
#include "lib/base/widget_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

#include "lib/base/accessibility.hpp"
#include "lib/base/cell.hpp"
#include "lib/base/choice_updates.hpp"
#include "lib/base/handlers.hpp"
#include "lib/base/theme.hpp"
#include "lib/images/icons.hpp"
#include "lib/images/image_files.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "qev_spec/placeholder.hpp"

namespace qev_gtk {

namespace {

// The style provider of one surface widget and the rule it was last loaded
// with; dropped (and taken off the display) with the widget.
struct SurfaceProvider {
    // The display holds its own reference to the provider, so dropping this one does not end the
    // styling; the destructor takes the provider off the display explicitly.
    ObjectRef<GtkCssProvider> provider;
    std::string rule;
    // Zero marks a provider that has never been loaded, which makes the first surface_class call
    // load its rule whatever the text is.
    unsigned loads = 0;

    explicit SurfaceProvider(ObjectRef<GtkCssProvider> css) : provider(std::move(css)) {}
    // A copy would take the same provider off the display when it was destroyed, while the other
    // holder still needed it; holders share one object through shared_ptr instead.
    SurfaceProvider(const SurfaceProvider&) = delete;
    SurfaceProvider& operator=(const SurfaceProvider&) = delete;
    ~SurfaceProvider() {
        // The default display can be null, for instance once it has been closed, and then there is
        // nothing to remove the provider from.
        if (GdkDisplay* display = gdk_display_get_default())
            gtk_style_context_remove_provider_for_display(display,
                                                          GTK_STYLE_PROVIDER(provider.get()));
    }
};

// The table is created on first use and is separate for each thread, so it takes no lock; an entry
// made on one thread is not seen from another.
ObjectStates<std::shared_ptr<SurfaceProvider>>& surface_providers() {
    static thread_local auto providers = ObjectStates<std::shared_ptr<SurfaceProvider>>::create();
    return providers;
}

// Shortest fixed-point text that reads back as the same double ("1", "0.5").
std::string css_number(double v) {
    // CSS has no text for NaN or infinity that would fit here, so both are written as 0.
    if (!std::isfinite(v)) v = 0;
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // tiniest ones need over 320 characters after it. 400 bytes hold either with a sign.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (error != std::errc{}) return "0";
    return std::string(buffer, end);
}

// Scales a 0..1 channel to 0..255 and rounds, so 0.5 gives 127.5 and then 128. Values above 1 are
// not cut at 255: 1.5 gives 383. The tint helpers below truncate and clamp instead, so the two can
// differ by one for the same colour.
unsigned css_channel(double x) {
    const double scaled = std::round(x * 255);
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0.
    if (!(scaled > 0)) return 0;
    // Converting a double outside the range of unsigned is undefined behaviour, so the limit is
    // tested before the cast.
    return scaled >= 4294967295.0 ? 4294967295u : static_cast<unsigned>(scaled);
}

ObjectStates<std::string>& image_sources() {
    static thread_local auto sources = ObjectStates<std::string>::create();
    return sources;
}

}  // namespace

// Builds only the text and uses the widget merely as an address. Red 1, green 0.5, blue 0, alpha
// 0.5 with radius 8 gives "background-color: rgba(255,128,0,0.5);border-radius: 8px;" inside the
// braces. With no colour and no positive radius the braces stay empty; loading such a rule is how
// an earlier look is cleared.
std::string surface_rule(const void* widget, std::optional<Rgba> color, double radius) {
    std::string declarations;
    if (color) {
        declarations += fmt::format("background-color: rgba({},{},{},{});", css_channel(color->red),
                                    css_channel(color->green), css_channel(color->blue),
                                    css_number(color->alpha));
    }
    if (radius > 0) declarations += fmt::format("border-radius: {}px;", css_number(radius));
    // The doubled braces print as single ones. The class name must be formed exactly as in
    // surface_class, or the selector would match no widget.
    return fmt::format(".qev-surface-{} {{ {} }}", reinterpret_cast<uintptr_t>(widget),
                       declarations);
}

void surface_class(GtkWidget* widget, std::optional<Rgba> color, bool clip, double radius) {
    // A widget without an entry yields null here, which sends it through the one-time setup below.
    std::shared_ptr<SurfaceProvider> surface = surface_providers().get(widget).value_or(nullptr);
    if (surface == nullptr) {
        surface = std::make_shared<SurfaceProvider>(
            ObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new()));
        if (GdkDisplay* display = gdk_display_get_default())
            gtk_style_context_add_provider_for_display(display,
                                                       GTK_STYLE_PROVIDER(surface->provider.get()),
                                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The address makes the class unique among live widgets, so a provider added to the whole
        // display still styles just this one.
        const std::string name = fmt::format("qev-surface-{}", reinterpret_cast<uintptr_t>(widget));
        gtk_widget_add_css_class(widget, name.c_str());
        surface_providers().insert(widget, surface);
    }
    std::string rule = surface_rule(widget, color, radius);
    // A rule that repeats the loaded one is not loaded again (no restyle).
    if (surface->loads == 0 || surface->rule != rule) {
        // Loading replaces everything the provider held before, so a colour or radius missing from
        // the new rule does not linger.
        gtk_css_provider_load_from_data(surface->provider.get(), rule.c_str(), -1);
        surface->rule = std::move(rule);
        ++surface->loads;
    }
    // The rounded corners of the CSS rule shape only the widget's own background; without hidden
    // overflow a child could still draw over them.
    if ((clip || radius > 0) && gtk_widget_get_overflow(widget) != GTK_OVERFLOW_HIDDEN)
        gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
}

std::optional<SurfaceRule> surface_rule_of(GtkWidget* widget) {
    const std::shared_ptr<SurfaceProvider> surface =
        surface_providers().get(widget).value_or(nullptr);
    if (surface == nullptr) return std::nullopt;
    // The result is a copied snapshot, so later loads do not change it; comparing two snapshots
    // shows whether a call caused a reload.
    return SurfaceRule{surface->rule, surface->loads};
}

namespace {

// What a button shows, as last set, so that a new style can redraw its icon.
struct ButtonContent {
    std::string label;
    qev_spec::ButtonIcon icon;
    // When set and an icon is available, the label is not drawn but serves as the tooltip.
    bool icon_only = false;
};

// Written by tint_classes and read back when an icon is drawn; a button without an entry has its
// symbols drawn in their own colours.
ObjectStates<Rgba>& content_colours() {
    static thread_local auto colors = ObjectStates<Rgba>::create();
    return colors;
}

ObjectStates<ButtonContent>& button_contents() {
    static thread_local auto contents = ObjectStates<ButtonContent>::create();
    return contents;
}

constexpr Rgba kWhite{1, 1, 1, 1};
// A near-black grey (26 is hex 1a), used for plain buttons when the theme is not dark: the name
// refers to the light theme, not to a light colour.
constexpr Rgba kLightSymbol{26.0 / 255.0, 26.0 / 255.0, 26.0 / 255.0, 1};

// A tint channel as a byte: clamped to 0..1, then truncated.
unsigned tint_byte(double x) {
    // The negated test sends NaN to 0 along with negative values, so the cast below sees only
    // numbers from 0 to 255.
    if (!(x > 0)) return 0;
    if (x > 1) return 255;
    return static_cast<unsigned>(x * 255);
}

// Alpha is left out, so tints that differ only in alpha share one class and one rule. Red 1, green
// 0.5, blue 0 gives "ff7f00", since 127.5 is truncated to 127.
std::string tint_hex(const Rgba& c) {
    return fmt::format("{:02x}{:02x}{:02x}", tint_byte(c.red), tint_byte(c.green),
                       tint_byte(c.blue));
}

void remove_tint_classes(GtkWidget* button) {
    gtk_widget_remove_css_class(button, "suggested-action");
    // GTK returns a newly allocated copy of the class list, so removing classes during the walk
    // does not disturb it; the copy has to be freed afterwards.
    char** classes = gtk_widget_get_css_classes(button);
    for (char** c = classes; c != nullptr && *c != nullptr; ++c)
        if (std::string_view(*c).starts_with(kTintClassPrefix))
            gtk_widget_remove_css_class(button, *c);
    g_strfreev(classes);
}

// Installs the shared rule of a tint class once; without a display nothing
// is recorded, so a later call tries again.
void install_tint_rule(const std::string& css_class, const std::string& hex, const Rgba& text) {
    // The class name encodes the whole visible tint, so the name alone tells whether its rule is
    // already on the display. Without this check each styled button would add one more provider.
    if (backend_state().tint_providers.borrow()->contains(css_class)) return;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    // The tint is painted as a solid background image because CSS draws images above the
    // background colour, where a theme's own gradient would otherwise cover it.
    const std::string rule =
        fmt::format("button.{} {{ background-image: image(#{}); color: #{}; }}", css_class, hex,
                    tint_hex(text));
    add_display_style_sheet(display, rule.c_str());
    backend_state().tint_providers.borrow_mut()->insert(css_class);
}

}  // namespace

std::string tint_class(const Rgba& tint) {
    return std::string(kTintClassPrefix) + tint_hex(tint);
}

// Works in a fixed order: old classes off, new class on, content colour stored, then any shown
// content rebuilt. It may be called before or after set_button_content, since each leaves behind
// what the other needs.
void tint_classes(GtkWidget* button, const qev_spec::ButtonStyle& style) {
    remove_tint_classes(button);
    Rgba content;
    const qev_spec::ButtonLook look = style.look();
    if (look == qev_spec::ButtonLook::Accent) {
        gtk_widget_add_css_class(button, "suggested-action");
        content = kWhite;
    } else if (look == qev_spec::ButtonLook::Tinted) {
        const std::string css_class = tint_class(style.tint);
        // The same contrasting colour goes into the CSS rule for the text and into the stored
        // content colour for the icon, which keeps the two alike.
        content = qev_spec::contrasting_text_colour(style.tint);
        install_tint_rule(css_class, tint_hex(style.tint), content);
        gtk_widget_add_css_class(button, css_class.c_str());
    } else {
        // The theme is consulted at this moment only; the stored colour stays as it is until the
        // style is set again.
        content = is_dark() ? kWhite : kLightSymbol;
    }
    // This has to come before the redraw, because set_button_content reads the colour back through
    // content_colour.
    content_colours().insert(button, content);
    // An icon already shown is redrawn in the new colour.
    if (std::optional<ButtonContent> shown = button_contents().get(button))
        set_button_content(button, shown->label, shown->icon, shown->icon_only);
}

std::optional<Rgba> content_colour(GtkWidget* button) {
    return content_colours().get(button);
}

namespace {

// The button's icon image (one reference owned by the caller), or null: a
// code shows the theme's icon for it, else its built-in symbol; a name shows
// that asset as a symbol image. Symbols are drawn in the content colour, or
// in their own colours without one.
GtkWidget* button_icon_image(const qev_spec::ButtonIcon& icon, const std::optional<Rgba>& color) {
    if (const auto* code = std::get_if<uint8_t>(&icon)) {
        // A theme icon is not given the colour. A new GTK widget starts with a floating reference;
        // sinking it turns that into a full one, which the caller can adopt.
        if (std::optional<std::string> name = theme_icon_name(*code))
            return GTK_WIDGET(g_object_ref_sink(gtk_image_new_from_icon_name(name->c_str())));
        return builtin_icon_image(*code, color);
    }
    if (const auto* name = std::get_if<std::string>(&icon)) return image_from_file(*name, color);
    // An icon that is neither a code nor a name means no icon, and the button then shows its
    // label.
    return nullptr;
}

}  // namespace

void set_tooltip(GtkWidget* widget, const char* text) {
    // GTK asks for the pointer only when the widget is visible. A widget
    // with no parent yet (one being built) is hidden while its text is set:
    // nothing reacts to that, where hiding a placed widget would move the
    // focus out of it and its parent would lay out again.
    const bool quiet = gtk_widget_get_parent(widget) == nullptr && !gtk_widget_get_mapped(widget) &&
                       gtk_widget_get_visible(widget);
    if (quiet) gtk_widget_set_visible(widget, FALSE);
    gtk_widget_set_tooltip_text(widget, text);
    // Only a widget that was visible at the start is shown again; one that was already hidden
    // stays hidden.
    if (quiet) gtk_widget_set_visible(widget, TRUE);
}

// Rebuilds the button's child from scratch on each call: the icon is made in the current content
// colour, the content is remembered, and then the label, the image or a box with both is
// installed. Tooltip and accessible name are set every time, so nothing from the previous content
// remains.
void set_button_content(GtkWidget* button, const std::string& label,
                        const qev_spec::ButtonIcon& icon, bool icon_only) {
    // This reference keeps the image alive until the function returns; the button or the box takes
    // its own when the image is added.
    const auto held = ObjectRef<GtkWidget>::adopt(button_icon_image(icon, content_colour(button)));
    // Remembered even when there is no image, so that tint_classes can repeat the call with the
    // same arguments.
    button_contents().insert(button, ButtonContent{label, icon, icon_only});
    GtkWidget* image = held.get();
    // Also reached with icon_only set when no icon could be found: the label is then shown as
    // text, so the button is never blank, and the tooltip that would repeat it is cleared.
    if (image == nullptr) {
        gtk_button_set_label(GTK_BUTTON(button), label.c_str());
        set_tooltip(button, nullptr);
    } else {
        gtk_image_set_pixel_size(GTK_IMAGE(image), 20);
        if (icon_only) {
            // Setting the child releases the previous one, so a redraw replaces the old icon
            // instead of adding a second.
            gtk_button_set_child(GTK_BUTTON(button), image);
        } else {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
            gtk_box_append(GTK_BOX(box), image);
            gtk_box_append(GTK_BOX(box), gtk_label_new(label.c_str()));
            gtk_button_set_child(GTK_BUTTON(button), box);
        }
        // With the icon alone, the tooltip is the only place where a pointer user can read the
        // label.
        set_tooltip(button, icon_only ? label.c_str() : nullptr);
    }
    // An image or box child gives the button no label text of its own, so the name is passed to
    // assistive technology explicitly, in the text case too.
    update_accessible_properties(button, {{GTK_ACCESSIBLE_PROPERTY_LABEL, label}});
}

void remember_image_name(GtkWidget* picture, const qev_spec::ImageSource& source) {
    const auto* name = std::get_if<std::string>(&source);
    // Image data and image keys are both stored as the empty text. That differs from no entry at
    // all, which remembered_image_name reports as nullopt.
    image_sources().insert(picture, name != nullptr ? *name : std::string());
}

std::optional<std::string> remembered_image_name(GtkWidget* picture) {
    return image_sources().get(picture);
}

void set_picture_file(GtkWidget* picture, std::string_view name) {
    if (std::optional<std::string> file = image_file(name))
        gtk_picture_set_filename(GTK_PICTURE(picture), file->c_str());
}

void set_picture_source(GtkWidget* picture, const qev_spec::ImageSource& source) {
    if (const auto* name = std::get_if<std::string>(&source)) {
        // An empty name would turn the resource path into that of the folder itself, so it ends
        // here and leaves the picture alone.
        if (name->empty()) return;
        // The application's own bundle comes before the image folders.
        const std::string path = "/qev/images/" + *name;
        // The lookup serves only as a test for existence: its bytes are released at once and the
        // picture loads the resource again by path.
        if (GBytes* bundled =
                g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
            g_bytes_unref(bundled);
            gtk_picture_set_resource(GTK_PICTURE(picture), path.c_str());
            return;
        }
        set_picture_file(picture, *name);
        return;
    }
    if (const auto* key = std::get_if<qev_spec::ImageKey>(&source)) {
        // The record is held in a local until the picture has been given the texture. A key with
        // no record, or a record without a texture, changes nothing.
        if (const std::optional<ImageRecord> record = image_record(key->key);
            record && record->texture)
            gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(record->texture.get()));
        return;
    }
    // Names and keys have returned by now, so the variant must hold image data and this get does
    // not throw.
    const qev_spec::ImageData& data = std::get<qev_spec::ImageData>(source);
    if (data == nullptr) return;
    // g_bytes_new copies the data, so the texture does not depend on how long the source lives.
    GBytes* bytes = g_bytes_new(data->data(), data->size());
    const auto texture = ObjectRef<GdkTexture>::adopt(gdk_texture_new_from_bytes(bytes, nullptr));
    g_bytes_unref(bytes);
    if (!texture) return;  // undecodable data leaves the picture as it was
    gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture.get()));
}

ObjectRef<GdkTexture> tinted_texture(std::string_view name, Rgba color) {
    const std::optional<std::string> file = image_file(name);
    if (!file) return {};
    return recoloured_texture(drawn_image(*file, 0), symbol_colour(color));
}

// The local reference ends on return and the display's own keeps the provider in use. Each call
// adds another provider that is not taken off again, so a caller that may repeat itself has to
// check first, as install_tint_rule does.
void add_display_style_sheet(GdkDisplay* display, const char* css) {
    const auto provider = ObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    // Loaded before it is added, so the display never works with an empty sheet and need not
    // restyle again for the contents.
    gtk_css_provider_load_from_data(provider.get(), css, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

MenuPresses add_menu_presses(GtkWidget* widget) {
    GtkGesture* click = gtk_gesture_click_new();
    // A click gesture listens to the primary button by default, which would open the menu on
    // ordinary clicks.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    GtkGesture* long_press = gtk_gesture_long_press_new();
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(long_press));
    // Adding a controller hands its reference to the widget, so these are borrowed pointers that
    // are valid only while the widget keeps the gestures.
    return MenuPresses{click, long_press};
}

// Both forms follow the same order: the initial selection is written first, then the handler of
// that control is connected, and last the choice is registered with the same suppress flag its
// handlers received.
GtkWidget* build_choice(const qev_spec::PickerProps& props, uint64_t node) {
    SuppressFlag suppress = make_suppress_flag();
    // Stays in force until the function returns, so it covers every selection written while the
    // widget is being built.
    Suppressed writing(suppress);
    if (props.style == qev_spec::PickerStyle::Dropdown) {
        // The array only borrows the option texts; GTK copies them into its string list, so
        // neither has to outlive the call.
        std::vector<const char*> strings;
        for (const std::string& option : props.options) strings.push_back(option.c_str());
        // GTK finds the end of the array by this null. With no options it is the only entry and
        // the list is empty.
        strings.push_back(nullptr);
        GtkWidget* drop_down = gtk_drop_down_new_from_strings(strings.data());
        // An index past the options selects nothing (the model would
        // otherwise keep its automatic first selection).
        const bool in_range =
            props.selected >= 0 && static_cast<uint64_t>(props.selected) < props.options.size();
        // With three options, 2 selects the last one, while 3 and -1 both select nothing. The sign
        // is tested before the cast, which would turn -1 into a huge index.
        gtk_drop_down_set_selected(
            GTK_DROP_DOWN(drop_down),
            in_range ? static_cast<guint>(props.selected) : GTK_INVALID_LIST_POSITION);
        handlers::connect_drop_down(drop_down, node, suppress);
        // The requested index is registered as given, even when it is out of range and nothing is
        // selected.
        register_choice(drop_down, node, suppress, props.style, props.selected);
        return drop_down;
    }
    const bool toggles = props.style == qev_spec::PickerStyle::Toggles;
    GtkWidget* box = toggles ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)
                             : gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_halign(box, GTK_ALIGN_START);
    // The "linked" class joins neighbouring buttons into one strip, which is why the toggle box
    // has no spacing.
    if (toggles) gtk_widget_add_css_class(box, "linked");
    GtkWidget* first = nullptr;
    for (std::size_t i = 0; i < props.options.size(); ++i) {
        const char* text = props.options[i].c_str();
        GtkWidget* button = toggles ? gtk_toggle_button_new_with_label(text)
                                    : gtk_check_button_new_with_label(text);
        if (first == nullptr) {
            first = button;
        } else if (toggles) {
            // Joining every later button to the first puts them all in one group, where activating
            // one deactivates the others.
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(first));
        } else {
            // Grouping also gives check buttons their radio look, besides making them exclusive.
            gtk_check_button_set_group(GTK_CHECK_BUTTON(button), GTK_CHECK_BUTTON(first));
        }
        // An index that is negative or past the options matches no button, so the group starts
        // without a selection, as the drop-down does.
        if (props.selected >= 0 && i == static_cast<uint64_t>(props.selected)) {
            if (toggles)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
            else
                gtk_check_button_set_active(GTK_CHECK_BUTTON(button), TRUE);
        }
        // The position is passed along so that the handler can tell which option its button stands
        // for.
        handlers::connect_choice_button(button, i, node, suppress);
        gtk_box_append(GTK_BOX(box), button);
    }
    register_choice(box, node, suppress, props.style, props.selected);
    return box;
}

GtkWidget* build_text_area(const qev_spec::TextAreaProps& props, uint64_t node) {
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), props.editable != 0);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 4);
    gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 4);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 6);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // Set before the handlers are connected further down, so the initial text does not reach them
    // as an edit.
    gtk_text_buffer_set_text(buffer, props.text.c_str(), -1);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    // Without horizontal scrolling the view is held to the available width and long lines wrap;
    // only the height scrolls.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_hexpand(scrolled, TRUE);
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
    GtkWidget* placeholder = gtk_label_new(props.placeholder.c_str());
    gtk_widget_add_css_class(placeholder, "dim-label");
    gtk_widget_set_halign(placeholder, GTK_ALIGN_START);
    gtk_widget_set_valign(placeholder, GTK_ALIGN_START);
    // Where the first line of text starts (the view's margins).
    gtk_widget_set_margin_start(placeholder, 6);
    gtk_widget_set_margin_top(placeholder, 4);
    // The label lies above the text view; unless it is skipped as a target, a click on it would
    // not reach the view to place the cursor.
    gtk_widget_set_can_target(placeholder, FALSE);
    // This covers just the starting state; the label is handed to connect_text_area along with the
    // view.
    gtk_widget_set_visible(placeholder, props.text.empty());
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), placeholder);
    SuppressFlag suppress = make_suppress_flag();
    handlers::connect_text_area(GTK_TEXT_VIEW(view), placeholder, props.has_submit != 0, node,
                                suppress);
    // Registered under the overlay, since that is the widget the caller receives, together with
    // the inner view that holds the text.
    register_text_area(overlay, GTK_TEXT_VIEW(view), suppress, props.min_lines, props.max_lines);
    return overlay;
}

}  // namespace qev_gtk
