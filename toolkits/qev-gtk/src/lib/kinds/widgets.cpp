// Widget creation by piece kind: classify, check the props type, build the
// widget tree with its first props, then connect its handlers (so that no
// initial value comes back as an event).
#include "lib/kinds/widgets.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>

#include "lib/base/cell.hpp"
#include "lib/base/handlers.hpp"
#include "lib/base/signals.hpp"
#include "lib/base/widget_helpers.hpp"
#include "lib/canvas/canvas.hpp"
#include "lib/compat/lists.hpp"
#include "lib/input/focus_keys.hpp"
#include "lib/kinds/placed_label.hpp"
#include "lib/lists/list_drop.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/menus/menus.hpp"
#include "lib/nav/inspector_host.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/nav/nav_menu_updates.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/placeholder.hpp"
#include "text/label_style.hpp"

namespace qev_gtk {

namespace {

// Gives null when the props are of another type. Builders that take an `AnyRef` then fall back to
// defaults, while `build_built_in` answers null for the others.
template <class T>
const T* props_as(qev::AnyRef props) {
    return props.get_if<T>();
}

// A node that cannot be built still gets a visible widget, and the warning names its kind.
GtkWidget* placeholder(std::string_view kind) {
    qev_spec::warn_placeholder(kind, "gtk");
    return placeholder_widget(kind);
}

// The sheet belongs to the display and matches every scroller by its class, so one copy serves
// them all. The flag keeps each further scroller from adding another.
void install_scroll_style() {
    BackendState& state = backend_state();
    if (state.styles_installed) return;
    state.styles_installed = true;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    add_display_style_sheet(
        display,
        "scrolledwindow.qev-scroll, scrolledwindow.qev-scroll > viewport { background: none; }");
}

// Shared by the navigation menu, the list and the tree. With the horizontal policy at NEVER the
// child is never scrolled sideways and its minimum width counts towards the scroller's own.
GtkWidget* vertical_scroller(GtkWidget* child) {
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), child);
    return scrolled;
}

// Props of another type still give a plain GtkFixed, which can hold children, rather than a
// placeholder.
GtkWidget* build_container(qev::AnyRef any) {
    GtkWidget* fixed = gtk_fixed_new();
    const auto* p = props_as<qev_spec::ContainerProps>(any);
    if (p == nullptr) return fixed;
    // A card takes its whole look from the theme's class, so surface, clip and corner radius are
    // ignored for it: a card with a radius of 8 gets no surface class.
    if (p->card) {
        gtk_widget_add_css_class(fixed, "card");
        return fixed;
    }
    if (p->surface || p->corner_radius > 0 || p->clip)
        surface_class(fixed, p->surface, p->clip, p->corner_radius);
    return fixed;
}

// Builds a label in one of three shapes by `max_lines`: 0 wraps without limit, 3 wraps and ends
// the third line in an ellipsis, and 1 never wraps and is cut only while its frame is too narrow.
GtkWidget* build_label(const qev_spec::LabelProps& p, uint64_t node) {
    // The text comes with `set_label_text`, which bounds what GTK lays out.
    GtkWidget* label = placed_label_new();
    static constexpr float kAlign[] = {0.0f, 0.5f, 1.0f};
    static constexpr GtkJustification kJustify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER,
                                                    GTK_JUSTIFY_RIGHT};
    // Alignment indexes both tables, so 1 gives 0.5 and centred lines. A value above 2 would read
    // past their ends and leaves GTK's defaults instead. Both settings are needed: xalign places
    // the text block in the frame, justify places the lines within it.
    if (p.alignment <= 2) {
        gtk_label_set_xalign(GTK_LABEL(label), kAlign[p.alignment]);
        gtk_label_set_justify(GTK_LABEL(label), kJustify[p.alignment]);
    }
    // Keeps the text at the top when the frame is taller than it; GTK would centre it.
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    if (p.max_lines > 0) {
        // The last line that fits ends in an ellipsis; one line never wraps.
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_lines(GTK_LABEL(label), p.max_lines);
        if (p.max_lines == 1) {
            gtk_label_set_wrap(GTK_LABEL(label), FALSE);
            gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
            // The label must be marked before its text comes: `placed_label_note_natural` ignores
            // a label without this mark. The ellipsize mode set above may then be switched off and
            // on again as the frame changes.
            placed_label_cut_to_fit(label);
        }
    }
    text::set_label_style(label, text::LabelStyleChange{p.font, p.colour});
    if (p.dimmed) gtk_widget_add_css_class(label, "dim-label");
    text::set_label_text(label, p.text, p.runs);
    handlers::connect_activate_link(label, node);
    return label;
}

// The button starts with a plain text label, which stays when there is no icon. With one,
// `set_button_content` sets the content from label and icon together.
GtkWidget* build_button(const qev_spec::ButtonProps& p, uint64_t node) {
    GtkWidget* button = gtk_button_new_with_label(p.label.c_str());
    tint_classes(button, p.style);
    if (!std::holds_alternative<std::monostate>(p.icon))
        set_button_content(button, p.label, p.icon, p.icon_only);
    gtk_widget_set_sensitive(button, p.enabled);
    handlers::connect_clicked(button, node);
    handlers::add_focus_controller(button, node);
    return button;
}

GtkWidget* build_toggle(const qev_spec::ToggleProps& p, uint64_t node) {
    GtkWidget* toggle = gtk_switch_new();
    gtk_switch_set_active(GTK_SWITCH(toggle), p.on);
    gtk_widget_set_sensitive(toggle, p.enabled);
    handlers::connect_switch_active(toggle, node);
    handlers::add_focus_controller(toggle, node);
    return toggle;
}

// Without a given step the range is split into a thousand: 0 to 50 gives a step of 0.05 and a page
// of ten steps, 0.5. A maximum below the minimum collapses the range to the minimum.
GtkWidget* build_slider(const qev_spec::SliderProps& p, uint64_t node) {
    double step = p.step ? *p.step : (p.maximum - p.minimum) / 1000.0;
    if (!(step >= 1e-9)) step = 1e-9;  // never zero, negative or NaN
    // The adjustment is made directly: the range constructor refuses a
    // minimum equal to the maximum and would leave the node without a scale.
    GtkAdjustment* adjustment = gtk_adjustment_new(
        p.minimum, p.minimum, std::max(p.minimum, p.maximum), step, 10 * step, 0);
    GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
    // The adjustment starts at its minimum, and GTK clamps the value set here to the range: 70 on
    // a scale from 0 to 50 shows as 50.
    gtk_range_set_value(GTK_RANGE(scale), p.value);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    handlers::connect_slider(scale, node);
    handlers::add_focus_controller(scale, node);
    return scale;
}

// Typing and pressing Enter are connected apart, so the node hears of each change to the text and,
// separately, of its activation.
GtkWidget* build_text_field(const qev_spec::TextFieldProps& p, uint64_t node) {
    GtkWidget* entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(entry), p.text.c_str());
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), p.placeholder.c_str());
    handlers::connect_text_changed(entry, node);
    handlers::connect_entry_activate(entry, node);
    handlers::add_focus_controller(entry, node);
    return entry;
}

// Scrolls along one axis only: sideways when the props ask for it, else up and down, which is also
// the answer to props of another type.
GtkWidget* build_scroll(qev::AnyRef any) {
    GtkWidget* scrolled = gtk_scrolled_window_new();
    const auto* p = props_as<qev_spec::ScrollProps>(any);
    if (p != nullptr && p->horizontal)
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                       GTK_POLICY_NEVER);
    else
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                       GTK_POLICY_AUTOMATIC);
    // GTK puts a viewport around the fixed, as it cannot scroll itself. `content_container` looks
    // through both to reach it, and `set_content_size` gives it the size that is scrolled over.
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), gtk_fixed_new());
    install_scroll_style();
    gtk_widget_add_css_class(scrolled, "qev-scroll");
    return scrolled;
}

GtkWidget* build_image(const qev_spec::ImageProps& p) {
    GtkWidget* picture = gtk_picture_new();
    static constexpr GtkContentFit kFit[] = {GTK_CONTENT_FIT_CONTAIN, GTK_CONTENT_FIT_COVER,
                                             GTK_CONTENT_FIT_FILL};
    // A fit above 2 is outside the table and leaves GTK's own default.
    if (p.fit <= 2) gtk_picture_set_content_fit(GTK_PICTURE(picture), kFit[p.fit]);
    remember_image_name(picture, p.source);
    const auto* name = std::get_if<std::string>(&p.source);
    // Only an image given by name can be tinted. Another kind of source, or a tint that yields no
    // texture, falls through to `set_picture_source` and is shown untinted. The picture takes its
    // own reference to the texture, so this one may end with the function.
    const ObjectRef<GdkTexture> texture =
        p.tint && name != nullptr ? tinted_texture(*name, *p.tint) : ObjectRef<GdkTexture>();
    if (texture) {
        gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture.get()));
    } else {
        set_picture_source(picture, p.source);
    }
    return picture;
}

// A known value gives a bar and a missing one a spinner. GTK clamps the fraction to between 0 and
// 1, so 1.5 shows a full bar.
GtkWidget* build_progress(const qev_spec::ProgressProps& p) {
    if (p.value) {
        GtkWidget* bar = gtk_progress_bar_new();
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), *p.value);
        return bar;
    }
    GtkWidget* spinner = gtk_spinner_new();
    // A new GtkSpinner stands still until it is started.
    gtk_spinner_start(GTK_SPINNER(spinner));
    return spinner;
}

// GTK calls this from C code, which a C++ exception must not pass through, so the painting runs
// inside the guard. No user data is needed, as the canvas is found from the widget.
void draw_canvas(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer) noexcept {
    ffi_guard_void([&] { paint_canvas(GTK_WIDGET(area), cr, width, height); });
}

GtkWidget* build_canvas(uint64_t node) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), &draw_canvas, nullptr, nullptr);
    // A drawing area does not take the keyboard focus by default, and without it key events would
    // not reach the canvas.
    gtk_widget_set_focusable(area, TRUE);
    gtk_widget_set_can_focus(area, TRUE);
    add_canvas_controllers(area, node);
    return area;
}

// With props of another type the page is still registered, with an empty title and a place of 2,
// so that the navigation code knows it as a page.
GtkWidget* build_nav_page(qev::AnyRef any, uint64_t node) {
    GtkWidget* page = gtk_fixed_new();
    const auto* p = props_as<qev_spec::NavPageProps>(any);
    register_nav_page(page, node, p != nullptr ? p->title : std::string(),
                      p != nullptr ? p->place : uint8_t{2});
    return page;
}

// Builds a list box of sections inside a scroller. The scroller is the node's widget, so both
// registrations are keyed by it, while the rows and their selection live in the inner box.
GtkWidget* build_nav_menu(const qev_spec::NavMenuProps& p, uint64_t node) {
    GtkWidget* list_box = gtk_list_box_new();
    gtk_widget_add_css_class(list_box, "navigation-sidebar");
    gtk_widget_set_margin_top(list_box, 4);
    gtk_widget_set_margin_bottom(list_box, 4);
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_box), GTK_SELECTION_SINGLE);
    gtk_list_box_set_header_func(GTK_LIST_BOX(list_box), &nav_menu_header, nullptr, nullptr);
    nav_menu_row(GTK_LIST_BOX(list_box), p);
    SuppressFlag suppress = make_suppress_flag();
    // One index shared by the signal handler and the registered menu, so that both see the same
    // last selection. It is filled before the handler is connected, so the handler starts from the
    // section that is shown.
    auto last_index = std::make_shared<std::optional<int64_t>>();
    if (p.selected) *last_index = static_cast<int64_t>(*p.selected);
    handlers::connect_nav_menu(list_box, node, suppress, last_index);
    if (p.selected) {
        // The handler is already connected here, unlike in the other builders, so the first
        // selection is made under the flag to keep it from being reported as the user's. The flag
        // holds until the end of this block.
        Suppressed writing(suppress);
        // Rows are found by index, so they have to be in the box by now. An index without a row
        // gives null, and selecting null leaves the box with no selection.
        GtkListBoxRow* row =
            gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), static_cast<int>(*p.selected));
        gtk_list_box_select_row(GTK_LIST_BOX(list_box), row);
    }
    GtkWidget* scrolled = vertical_scroller(list_box);
    compat::list_tab_leaves(scrolled);
    // `attach_child` looks this entry up by the child it is given and offers the sections to the
    // parent.
    register_pending_nav_menu(scrolled, pending_nav_menu(p, node));
    register_nav_menu(scrolled, list_box, suppress, last_index);
    return scrolled;
}

// Builds an empty string model, wraps it in a selection model and shows that in a list view. Each
// constructor takes over the reference it is passed: the selection owns the model, and the view
// owns the selection and the factory. Nothing is therefore released here, and `single` stays valid
// as long as the view holds it.
GtkWidget* build_list(const qev_spec::ListProps& p, uint64_t node) {
    GtkStringList* model = gtk_string_list_new(nullptr);
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    GtkSingleSelection* single = nullptr;
    GtkSelectionModel* selection = nullptr;
    if (p.selectable) {
        single = gtk_single_selection_new(G_LIST_MODEL(model));
        // By default GTK selects a row by itself as soon as the model has one, which would look
        // like a choice of the user. Together with the next line this lets the list have no
        // selection at all.
        gtk_single_selection_set_autoselect(single, FALSE);
        gtk_single_selection_set_can_unselect(single, TRUE);
        selection = GTK_SELECTION_MODEL(single);
    } else {
        selection = GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(model)));
    }
    GtkWidget* view = gtk_list_view_new(selection, factory);
    // Row activation reaches the node the same way an outline's does.
    if (p.activatable) handlers::connect_tree_activate(view, node);
    // Only a value of exactly 1 turns the separators on.
    prepare_list_view(view, {.reorderable = p.reorderable, .separators = p.separators == 1});
    GtkWidget* scrolled = vertical_scroller(view);
    compat::list_tab_leaves(scrolled);
    // The user's selections are reported; the ones the core gives are shown
    // under the list's flag and are not.
    if (single != nullptr) {
        // The flag is looked up by the scroller, so the scroller has to exist first. When the list
        // has none, a fresh flag is used, which nothing else holds, and every selection is then
        // reported.
        SuppressFlag suppress = list_selection_suppress_flag(scrolled);
        handlers::connect_list_selection(single, node,
                                         suppress != nullptr ? suppress : make_suppress_flag());
    }
    gtk_widget_set_vexpand(scrolled, TRUE);
    install_list_drop_target(scrolled, p);
    return scrolled;
}

// The view starts without a model, so it shows no rows until it is given one.
GtkWidget* build_tree(const qev_spec::TreeProps& p, uint64_t node) {
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    GtkWidget* view = gtk_list_view_new(nullptr, factory);
    // One click only selects a row; activating it takes a double click or Enter.
    gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(view), FALSE);
    handlers::connect_tree_activate(view, node);
    prepare_list_view(view, {.multiple = p.multiple});
    GtkWidget* scrolled = vertical_scroller(view);
    gtk_widget_set_vexpand(scrolled, TRUE);
    // Row menus are installed on the scroller, which is the widget the node is known by, and not
    // on the view inside it.
    install_tree_row_menus(scrolled);
    return scrolled;
}

// A cover starts hidden, and registering it ties the widget to its node. Its content goes into the
// fixed like that of any container.
GtkWidget* build_cover(uint64_t node) {
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_visible(fixed, FALSE);
    register_cover(fixed, node);
    return fixed;
}

// Props of another type leave the pane on side 0, and it is registered all the same.
GtkWidget* build_inspector_pane(qev::AnyRef any, uint64_t node) {
    GtkWidget* fixed = gtk_fixed_new();
    const auto* p = props_as<qev_spec::InspectorPaneProps>(any);
    register_inspector_pane(fixed, node, p != nullptr ? p->side : uint8_t{0});
    return fixed;
}

// The widget of a built-in kind; null when the props are of another type
// and the kind answers that with a placeholder. List cells are made by the
// row machinery and never here.
GtkWidget* build_built_in(qev_spec::PieceKind kind, qev::AnyRef any, uint64_t node) {
    using qev_spec::PieceKind;
    // Kinds that are passed `any` whole deal with props of another type themselves and still give
    // a widget. The others check the type here and answer null, which `build_widget` turns into a
    // placeholder.
    switch (kind) {
        case PieceKind::Container:
            return build_container(any);
        case PieceKind::Label:
            if (auto* p = props_as<qev_spec::LabelProps>(any)) return build_label(*p, node);
            return nullptr;
        case PieceKind::Button:
            if (auto* p = props_as<qev_spec::ButtonProps>(any)) return build_button(*p, node);
            return nullptr;
        case PieceKind::Toggle:
            if (auto* p = props_as<qev_spec::ToggleProps>(any)) return build_toggle(*p, node);
            return nullptr;
        case PieceKind::Slider:
            if (auto* p = props_as<qev_spec::SliderProps>(any)) return build_slider(*p, node);
            return nullptr;
        case PieceKind::TextField:
            if (auto* p = props_as<qev_spec::TextFieldProps>(any))
                return build_text_field(*p, node);
            return nullptr;
        case PieceKind::TextArea:
            if (auto* p = props_as<qev_spec::TextAreaProps>(any)) return build_text_area(*p, node);
            return nullptr;
        case PieceKind::Picker:
            if (auto* p = props_as<qev_spec::PickerProps>(any)) return build_choice(*p, node);
            return nullptr;
        case PieceKind::Divider:
            // A divider reads no props and connects no handlers; its orientation is fixed.
            return gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
        case PieceKind::Scroll:
            return build_scroll(any);
        case PieceKind::Image:
            if (auto* p = props_as<qev_spec::ImageProps>(any)) return build_image(*p);
            return nullptr;
        case PieceKind::Progress:
            if (auto* p = props_as<qev_spec::ProgressProps>(any)) return build_progress(*p);
            return nullptr;
        case PieceKind::Canvas:
            return build_canvas(node);
        case PieceKind::Nav:
            return build_nav_host(any, node);
        case PieceKind::NavPage:
            return build_nav_page(any, node);
        case PieceKind::NavMenu:
            if (auto* p = props_as<qev_spec::NavMenuProps>(any)) return build_nav_menu(*p, node);
            return nullptr;
        case PieceKind::List:
            if (auto* p = props_as<qev_spec::ListProps>(any)) return build_list(*p, node);
            return nullptr;
        case PieceKind::Tree:
            if (auto* p = props_as<qev_spec::TreeProps>(any)) return build_tree(*p, node);
            return nullptr;
        case PieceKind::Cover:
            return build_cover(node);
        case PieceKind::Inspector:
            return build_inspector_host(any, node);
        case PieceKind::InspectorPane:
            return build_inspector_pane(any, node);
        case PieceKind::ListCell:
            return nullptr;
    }
    // Reached only by a value that is none of the cases above.
    return nullptr;
}

}  // namespace

// Built-in kinds are made here and the rest by the renderer registered under the kind's name. What
// a renderer returns is passed on unchanged, an empty result included.
std::optional<qev_spec::WidgetRef> build_widget(GtkToolkit& toolkit, qev_spec::NodeKind kind,
                                                qev::AnyRef props, uint64_t node) {
    // A list cell skips this branch although it is built in: it is looked up by name like an
    // add-on kind and ends as a placeholder when no renderer is found.
    if (kind.built_in && *kind.built_in != qev_spec::PieceKind::ListCell) {
        GtkWidget* widget = build_built_in(*kind.built_in, props, node);
        return widget_ref(widget != nullptr ? widget : placeholder(kind.name));
    }
    if (const qev_spec::Renderer* renderer = toolkit.record().renderers.find(kind.name)) {
        // A renderer may be registered without a create function; its kind then gets the
        // placeholder as well.
        if (renderer->create != nullptr) return renderer->create(toolkit, props, node);
    }
    return widget_ref(placeholder(kind.name));
}

}  // namespace qev_gtk
