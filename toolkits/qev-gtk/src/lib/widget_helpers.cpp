// Shared widget helpers (first bodies; see the header).
#include "widget_helpers.hpp"

#include "compat.hpp"
#include "handlers.hpp"
#include "qev_gtk/backend_state.hpp"
#include "qev_gtk/cell.hpp"
#include "qev_gtk/choice_updates.hpp"

namespace qev_gtk {

void surface_class(GtkWidget* widget, std::optional<Rgba>, bool clip, double) {
    if (clip) gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
}

// Tags other than 1 and 2 add no class and leave the button with its default look.
void tint_classes(GtkWidget* button, const props::ButtonStyle& style) {
    if (style.tag == 1) gtk_widget_add_css_class(button, "suggested-action");
    if (style.tag == 2) gtk_widget_add_css_class(button, "flat");
}

void set_button_content(GtkWidget* button, const std::string& label,
                        const props::ButtonIcon& icon, bool icon_only) {
    const auto* name = std::get_if<std::string>(&icon);
    // An icon-only button shows no text, so the label moves into the tooltip.
    if (name != nullptr && icon_only) {
        gtk_button_set_icon_name(GTK_BUTTON(button), name->c_str());
        gtk_widget_set_tooltip_text(button, label.c_str());
    }
}

void set_picture_source(GtkWidget*, const props::ImageSource&) {}

GdkTexture* tinted_texture(const props::ImageSource&, Rgba) {
    return nullptr;
}

// Builds the widget, applies the initial selection, and only then connects the handlers. One
// suppress flag is shared by the handlers and the registration, so both refer to the same state
// for this picker.
GtkWidget* build_choice(const props::PickerProps& props, uint64_t node) {
    SuppressFlag suppress = make_suppress_flag();
    Suppressed writing(suppress);
    if (props.style == props::PickerStyle::Dropdown) {
        std::vector<const char*> strings;
        for (const std::string& option : props.options) strings.push_back(option.c_str());
        // GTK reads the array up to a null pointer. It copies the strings, so the pointers into
        // `props.options` need to last only for the call.
        strings.push_back(nullptr);
        GtkWidget* drop_down = gtk_drop_down_new_from_strings(strings.data());
        // The sign is tested before the cast, since -1 as unsigned would be a huge index. With 3
        // options, -1 and 3 are both skipped and the drop-down keeps its own initial selection.
        if (props.selected >= 0 && static_cast<uint64_t>(props.selected) < props.options.size())
            gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down), static_cast<guint>(props.selected));
        handlers::connect_drop_down(drop_down, node, suppress);
        register_choice(drop_down, node, suppress);
        return drop_down;
    }
    const bool toggles = props.style == props::PickerStyle::Toggles;
    GtkWidget* box = gtk_box_new(toggles ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, 0);
    if (toggles) gtk_widget_add_css_class(box, "linked");
    GtkWidget* first = nullptr;
    for (std::size_t i = 0; i < props.options.size(); ++i) {
        const char* text = props.options[i].c_str();
        GtkWidget* button = toggles ? gtk_toggle_button_new_with_label(text)
                                    : gtk_check_button_new_with_label(text);
        // The first button anchors the group and each later one joins it, which makes the choice
        // exclusive. Grouped check buttons are drawn as radio buttons.
        if (first == nullptr) {
            first = button;
        } else if (toggles) {
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(first));
        } else {
            gtk_check_button_set_group(GTK_CHECK_BUTTON(button), GTK_CHECK_BUTTON(first));
        }
        // Set before this button's handler is connected, so the initial state is not reported
        // through it as a user's choice. When `selected` matches no index, no button is activated.
        if (props.selected >= 0 && i == static_cast<uint64_t>(props.selected)) {
            if (toggles)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
            else
                gtk_check_button_set_active(GTK_CHECK_BUTTON(button), TRUE);
        }
        // The handler gets the option's index, so buttons must be created in the order of
        // `props.options`.
        handlers::connect_choice_button(button, i, node, suppress);
        gtk_box_append(GTK_BOX(box), button);
    }
    register_choice(box, node, suppress);
    return box;
}

// The placeholder is a separate label laid over the scrolled text view, so it never becomes part
// of the buffer's text. The overlay is the outer widget that callers receive.
GtkWidget* build_text_area(const props::TextAreaProps& props, uint64_t node) {
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), props.editable != 0);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // Filled before the handlers are connected, so the initial text does not reach them as an
    // edit.
    gtk_text_buffer_set_text(buffer, props.text.c_str(), -1);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    // There is no horizontal scrolling; lines wrap at words, or inside a word that is too long, so
    // extra text only adds height.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
    GtkWidget* placeholder = gtk_label_new(props.placeholder.c_str());
    gtk_widget_add_css_class(placeholder, "dim-label");
    gtk_widget_set_halign(placeholder, GTK_ALIGN_START);
    gtk_widget_set_valign(placeholder, GTK_ALIGN_START);
    // The label lies above the text view; if it could be a target, clicks on it would not reach
    // the text below.
    gtk_widget_set_can_target(placeholder, FALSE);
    gtk_widget_set_visible(placeholder, props.text.empty());
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), placeholder);
    SuppressFlag suppress = make_suppress_flag();
    handlers::connect_text_area(GTK_TEXT_VIEW(view), placeholder, props.has_submit != 0, node,
                                suppress);
    // Registered under the overlay, the widget that is returned, together with the inner view that
    // holds the text.
    register_text_area(overlay, GTK_TEXT_VIEW(view), suppress, props.min_lines, props.max_lines);
    return overlay;
}

// Mode 2 gives a switcher above a view stack, mode 0 a filling cell, and every other mode a
// navigation view.
GtkWidget* build_nav_host(const props::NavProps& props, uint64_t node) {
    if (props.mode == 2) {
        GtkWidget* stack = adw_view_stack_new();
        GtkWidget* switcher = adw_view_switcher_new();
        adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_STACK(stack));
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), switcher);
        // Only the stack expands, so the switcher keeps its natural height and the pages take the
        // rest.
        gtk_widget_set_vexpand(stack, TRUE);
        gtk_box_append(GTK_BOX(box), stack);
        // The handler is connected to the stack, although the caller gets the surrounding box.
        handlers::connect_view_stack(stack, node, make_suppress_flag());
        return box;
    }
    if (props.mode != 0) return compat::navigation_view_new();
    return filling_cell();
}

GtkWidget* build_inspector_host(const props::InspectorProps&, uint64_t) {
    return filling_cell();
}

void canvas_paint(GtkWidget*, cairo_t*, int, int) {}

// `index` must be below the number of titles, as the lookup is not bounds-checked.
GtkWidget* nav_menu_row(const props::NavMenuProps& props, std::size_t index) {
    GtkWidget* label = gtk_label_new(props.titles[index].c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), label);
    return row;
}

}  // namespace qev_gtk
