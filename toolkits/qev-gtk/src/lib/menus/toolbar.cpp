// The header-bar toolbar: item widgets, their handlers, installation and
// in-place updates.
#include "lib/menus/toolbar.hpp"

#include <adwaita.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "lib/base/accessibility.hpp"
#include "lib/base/widget_helpers.hpp"
#include "lib/images/icons.hpp"
#include "lib/menus/popup_menu.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev/borrow_cell.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {

// One window's installed toolbar: its items sit in one row that is the
// header bar's title widget, the leading items in a box that takes the
// row's free width, then the place of a page title, then the trailing items.
struct ToolbarRecord {
    std::vector<ObjectRef<GtkWidget>> widgets;  // in the order built
    ObjectRef<GtkWidget> header;
    ObjectRef<GtkWidget> row;
    ObjectRef<GtkWidget> leading_place;  // the widgets shown at the header's start
    ObjectRef<GtkWidget> title_place;    // holds at most the one page title
    ToolbarContext context;
};

namespace {

namespace kinds = qev_core::toolbar::kinds;
namespace updates = qev_core::toolbar::updates;
using qev_core::toolbar::NativeToolbarItem;
using qev_core::toolbar::ToolbarUpdate;
using qev_core::toolbar::ToolbarValue;
using qev_core::tree::events::MenuAction;
using qev_core::tree::events::ToolbarAction;

constexpr uint64_t kFirstRoot = qev_core::NodeId::first_root_target;

auto& toolbars() {
    return backend_state().header_toolbars;
}

// Drops a window's record when the window goes away. A window finalised
// after the teardown has no record left to drop.
void forget_window(gpointer, GObject* window) noexcept {
    ffi_guard_void([&] {
        if (!backend_state_live()) return;
        std::shared_ptr<ToolbarRecord> record;
        {
            auto table = toolbars().borrow_mut();
            auto found = table->find(reinterpret_cast<GtkWindow*>(window));
            if (found == table->end()) return;
            record = std::move(found->second);
            table->erase(found);
        }
    });
}

GtkWindow* window_of(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// ---- handlers -------------------------------------------------------------

void post_toolbar_action(ToolbarValue value, uint64_t action) {
    emit_node_event(kFirstRoot, ToolbarAction{std::move(value), action});
}

struct ToggleHandler {
    uint64_t action = 0;
    SuppressFlag suppress;
};

struct SegmentHandler {
    uint64_t action = 0;
    uint64_t index = 0;
    SuppressFlag suppress;
};

struct SearchHandler {
    uint64_t action = 0;
    SuppressFlag suppress;
    std::shared_ptr<std::string> last_search_text;
};

void on_button_clicked(GtkButton*, gpointer data) noexcept {
    ffi_guard_void([&] { emit_node_event(kFirstRoot, MenuAction{*static_cast<uint64_t*>(data)}); });
}

void on_toggle_toggled(GtkToggleButton* button, gpointer data) noexcept {
    ffi_guard_void([&] {
        const auto* handler = static_cast<ToggleHandler*>(data);
        if (*handler->suppress) return;
        post_toolbar_action(gtk_toggle_button_get_active(button) != FALSE, handler->action);
    });
}

void on_segment_toggled(GtkToggleButton* button, gpointer data) noexcept {
    ffi_guard_void([&] {
        const auto* handler = static_cast<SegmentHandler*>(data);
        if (*handler->suppress || !gtk_toggle_button_get_active(button)) return;
        post_toolbar_action(handler->index, handler->action);
    });
}

void on_search_changed(GtkSearchEntry* entry, gpointer data) noexcept {
    ffi_guard_void([&] {
        const auto* handler = static_cast<SearchHandler*>(data);
        if (*handler->suppress) return;
        const char* text = gtk_editable_get_text(GTK_EDITABLE(entry));
        std::string current = text != nullptr ? text : "";
        if (current == *handler->last_search_text) return;
        post_toolbar_action(std::move(current), handler->action);
    });
}

// ---- item widgets ---------------------------------------------------------

const std::string& tooltip_of(const NativeToolbarItem& item) {
    return item.tooltip ? *item.tooltip : item.label;
}

// What an item's icon shows: a theme icon by name, or an image widget.
struct IconContent {
    std::optional<std::string> icon_name;
    ObjectRef<GtkWidget> image;
    bool shown() const { return icon_name || image; }
};

// A code shows its theme icon, else (where allowed) its built-in symbol; a
// name shows its image. Nothing when neither resolves.
IconContent icon_content(const qev_core::toolbar::ToolbarIcon& icon, bool builtin_fallback) {
    if (const auto* code = std::get_if<qev_core::menu::IconCode>(&icon)) {
        if (std::optional<std::string> name = theme_icon_name(code->code))
            return {std::move(name), {}};
        if (builtin_fallback)
            return {std::nullopt, ObjectRef<GtkWidget>::adopt(builtin_icon_image(code->code))};
        return {};
    }
    if (const auto* name = std::get_if<std::string>(&icon))
        return {std::nullopt, ObjectRef<GtkWidget>::adopt(image_from_file(*name, std::nullopt))};
    return {};
}

// A button showing an icon in place of its label keeps the label as its
// accessible name.
void name_icon_button(GtkWidget* button, const std::string& label) {
    update_accessible_properties(button, {{GTK_ACCESSIBLE_PROPERTY_LABEL, label}});
}

// The icon of a button, toggle or segment, else its label.
void button_icon_or_label(GtkWidget* button, const qev_core::toolbar::ToolbarIcon& icon,
                          const std::string& label, bool builtin_fallback) {
    const IconContent content = icon_content(icon, builtin_fallback);
    if (content.icon_name)
        gtk_button_set_icon_name(GTK_BUTTON(button), content.icon_name->c_str());
    else if (content.image)
        gtk_button_set_child(GTK_BUTTON(button), content.image.get());
    else
        gtk_button_set_label(GTK_BUTTON(button), label.c_str());
    if (content.shown()) name_icon_button(button, label);
}

// The content, style, tooltip and sensitivity of buttons and toggles.
void button_content(GtkWidget* button, const NativeToolbarItem& item) {
    button_icon_or_label(button, item.icon, item.label, true);
    gtk_widget_add_css_class(button, "flat");
    set_tooltip(button, tooltip_of(item).c_str());
    gtk_widget_set_sensitive(button, item.enabled);
}

GtkWidget* build(ToolbarContext&, const NativeToolbarItem& item, const kinds::Button&) {
    GtkWidget* button = gtk_button_new();
    button_content(button, item);
    if (item.action != qev_core::toolbar::kNoToolbarAction)
        connect_owned(button, "clicked", G_CALLBACK(&on_button_clicked), new uint64_t(item.action));
    return button;
}

GtkWidget* build(ToolbarContext& context, const NativeToolbarItem& item,
                 const kinds::Toggle& toggle) {
    GtkWidget* button = gtk_toggle_button_new();
    button_content(button, item);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), toggle.active);
    if (item.action != qev_core::toolbar::kNoToolbarAction)
        connect_owned(button, "toggled", G_CALLBACK(&on_toggle_toggled),
                      new ToggleHandler{item.action, context.suppress});
    return button;
}

GtkWidget* build(ToolbarContext&, const NativeToolbarItem& item, const kinds::Menu& menu) {
    GtkWidget* button = gtk_menu_button_new();
    const auto group = ObjectRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    const auto model = ObjectRef<GMenu>::adopt(app_menu(menu.entries, group.get()));
    gtk_widget_insert_action_group(button, kMenuActionPrefix, G_ACTION_GROUP(group.get()));
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(model.get()));
    const IconContent content = icon_content(item.icon, false);
    if (content.icon_name)
        gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), content.icon_name->c_str());
    else if (content.image)
        gtk_menu_button_set_child(GTK_MENU_BUTTON(button), content.image.get());
    else
        gtk_menu_button_set_label(GTK_MENU_BUTTON(button), item.label.c_str());
    if (content.shown()) name_icon_button(button, item.label);
    gtk_widget_add_css_class(button, "flat");
    set_tooltip(button, tooltip_of(item).c_str());
    gtk_widget_set_sensitive(button, item.enabled);
    return button;
}

GtkWidget* build(ToolbarContext& context, const NativeToolbarItem& item,
                 const kinds::Search& search) {
    GtkWidget* entry = gtk_search_entry_new();
    *context.last_search_text = search.text;
    gtk_editable_set_text(GTK_EDITABLE(entry), search.text.c_str());
    if (!search.placeholder.empty())
        g_object_set(entry, "placeholder-text", search.placeholder.c_str(), nullptr);
    gtk_editable_set_max_width_chars(GTK_EDITABLE(entry), 24);
    gtk_widget_set_sensitive(entry, item.enabled);
    if (item.action != qev_core::toolbar::kNoToolbarAction)
        connect_owned(entry, "search-changed", G_CALLBACK(&on_search_changed),
                      new SearchHandler{item.action, context.suppress, context.last_search_text});
    return entry;
}

GtkWidget* build(ToolbarContext& context, const NativeToolbarItem& item,
                 const kinds::Segmented& segmented) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "linked");
    GtkToggleButton* first = nullptr;
    for (std::size_t i = 0; i < segmented.segments.size(); ++i) {
        const qev_core::toolbar::Segment& segment = segmented.segments[i];
        GtkWidget* button = gtk_toggle_button_new();
        button_icon_or_label(button, segment.icon, segment.label, false);
        set_tooltip(button, segment.label.c_str());
        gtk_widget_set_sensitive(button, item.enabled);
        gtk_widget_add_css_class(button, "flat");
        if (first == nullptr)
            first = GTK_TOGGLE_BUTTON(button);
        else
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), first);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), i == segmented.selected);
        if (item.action != qev_core::toolbar::kNoToolbarAction)
            connect_owned(button, "toggled", G_CALLBACK(&on_segment_toggled),
                          new SegmentHandler{item.action, i, context.suppress});
        gtk_box_append(GTK_BOX(box), button);
    }
    return box;
}

// A text item never widens the window: it keeps to one line and ends in an
// ellipsis in the width its row leaves it (see `install_toolbar`).
GtkWidget* build(ToolbarContext&, const NativeToolbarItem& item, const kinds::Text&) {
    GtkWidget* label = gtk_label_new(item.label.c_str());
    gtk_widget_add_css_class(label, "dim-label");
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return label;
}

GtkWidget* build(ToolbarContext&, const NativeToolbarItem&, const kinds::Separator&) {
    return gtk_separator_new(GTK_ORIENTATION_VERTICAL);
}

// ---- updates --------------------------------------------------------------

// What an update works on. It holds its own handles: the GTK calls may run
// handlers whose events replace the toolbar meanwhile.
struct UpdateTarget {
    ObjectRef<GtkWidget> widget;
    SuppressFlag suppress;
    std::shared_ptr<std::string> last_search_text;
};

void apply(const UpdateTarget& target, const updates::SearchText& update) {
    GtkWidget* widget = target.widget.get();
    if (!GTK_IS_SEARCH_ENTRY(widget)) return;
    const char* current = gtk_editable_get_text(GTK_EDITABLE(widget));
    if (update.text == (current != nullptr ? current : "")) return;
    *target.last_search_text = update.text;
    Suppressed suppressed(target.suppress);
    gtk_editable_set_text(GTK_EDITABLE(widget), update.text.c_str());
}

void apply(const UpdateTarget& target, const updates::ToggleActive& update) {
    GtkWidget* widget = target.widget.get();
    if (!GTK_IS_TOGGLE_BUTTON(widget)) return;
    if ((gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != FALSE) == update.active) return;
    Suppressed suppressed(target.suppress);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), update.active);
}

void apply(const UpdateTarget& target, const updates::SegmentSelection& update) {
    GtkWidget* widget = target.widget.get();
    if (!GTK_IS_BOX(widget)) return;
    Suppressed suppressed(target.suppress);
    uint64_t index = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child), ++index) {
        if (GTK_IS_TOGGLE_BUTTON(child))
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(child), index == update.index);
    }
}

void apply(const UpdateTarget& target, const updates::Sensitivity& update) {
    gtk_widget_set_sensitive(target.widget.get(), update.enabled);
}

// A search field's list is kept by the core for automation; nothing shows it.
void apply(const UpdateTarget&, const updates::SearchList&) {}

// Runs `body` with the record of the widget's window, if it has one.
template <class Body>
void with_record(GtkWidget* widget, Body&& body) {
    GtkWindow* window = widget != nullptr ? window_of(widget) : nullptr;
    if (window == nullptr) return;
    auto table = toolbars().borrow();
    auto found = table->find(window);
    if (found != table->end()) body(*found->second);
}

// The window's own buttons (close, minimise, …) that the desktop's layout
// puts at `side`, shown only when there are some.
GtkWidget* window_controls(GtkPackType side) {
    GtkWidget* controls = gtk_window_controls_new(side);
    g_object_bind_property(
        controls, "empty", controls, "visible",
        static_cast<GBindingFlags>(G_BINDING_SYNC_CREATE | G_BINDING_INVERT_BOOLEAN));
    return controls;
}

// The title place of the toolbar in `header`, or null without one.
GtkWidget* title_place_of(GtkWidget* header) {
    GtkWidget* place = nullptr;
    with_record(header, [&](ToolbarRecord& record) {
        if (record.header.get() == header) place = record.title_place.get();
    });
    return place;
}

GtkWidget* leading_place_of(GtkWidget* header) {
    GtkWidget* place = nullptr;
    with_record(header, [&](ToolbarRecord& record) {
        if (record.header.get() == header) place = record.leading_place.get();
    });
    return place;
}

// The widgets others show at a header bar's start, by header bar, in the
// order shown, so that each new row takes them in.
ObjectStates<std::vector<ObjectRef<GtkWidget>>>& leading_widgets() {
    static thread_local auto widgets = ObjectStates<std::vector<ObjectRef<GtkWidget>>>::create();
    return widgets;
}

// Takes a widget shown at a header's start out of the row's leading place
// or the header bar it is packed in; the caller holds it.
void detach_leading(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent == nullptr) return;
    GtkWidget* header = gtk_widget_get_ancestor(widget, ADW_TYPE_HEADER_BAR);
    if (header != nullptr && parent != leading_place_of(header))
        adw_header_bar_remove(ADW_HEADER_BAR(header), widget);
    else if (GTK_IS_BOX(parent))
        gtk_box_remove(GTK_BOX(parent), widget);
}

// Puts the widgets shown at the header's start into `place`, or packs them
// at the header bar's start without one.
void place_leading_widgets(GtkWidget* header, GtkWidget* place) {
    const auto widgets = leading_widgets().get(header);
    if (!widgets) return;
    for (const ObjectRef<GtkWidget>& widget : *widgets) {
        detach_leading(widget.get());
        if (place != nullptr)
            gtk_box_append(GTK_BOX(place), widget.get());
        else
            adw_header_bar_pack_start(ADW_HEADER_BAR(header), widget.get());
    }
}

// The page title a header bar shows: the one in its toolbar's title place,
// else its own title widget when that is not a toolbar row; null when none.
GtkWidget* shown_title(GtkWidget* header, const ToolbarRecord* record) {
    GtkWidget* own = adw_header_bar_get_title_widget(ADW_HEADER_BAR(header));
    if (record != nullptr && own == record->row.get())
        return gtk_widget_get_first_child(record->title_place.get());
    return own;
}

// Takes `title` out of the header bar or the title place it is in; the
// caller holds it.
void detach_title(GtkWidget* title) {
    GtkWidget* parent = gtk_widget_get_parent(title);
    if (parent == nullptr) return;
    GtkWidget* header = parent;
    while (header != nullptr && !ADW_IS_HEADER_BAR(header)) header = gtk_widget_get_parent(header);
    if (header != nullptr && adw_header_bar_get_title_widget(ADW_HEADER_BAR(header)) == title)
        adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), nullptr);
    else if (GTK_IS_BOX(parent))
        gtk_box_remove(GTK_BOX(parent), title);
}

}  // namespace

void show_header_title(GtkWidget* header, GtkWidget* title) {
    if (header == nullptr || title == nullptr) return;
    GtkWidget* place = title_place_of(header);
    const auto held = ObjectRef<GtkWidget>::retain(title);
    if (place != nullptr) {
        if (gtk_widget_get_parent(title) == place) return;
        detach_title(title);
        while (GtkWidget* old = gtk_widget_get_first_child(place))
            gtk_box_remove(GTK_BOX(place), old);
        gtk_box_append(GTK_BOX(place), title);
    } else if (adw_header_bar_get_title_widget(ADW_HEADER_BAR(header)) != title) {
        detach_title(title);
        adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), title);
    }
}

void show_at_header_start(GtkWidget* header, GtkWidget* widget) {
    if (header == nullptr || widget == nullptr) return;
    const auto held = ObjectRef<GtkWidget>::retain(widget);
    bool known = false;
    leading_widgets().with_value(header, [&](std::vector<ObjectRef<GtkWidget>>& widgets) {
        known = std::ranges::any_of(widgets, [&](const auto& w) { return w.get() == widget; });
        if (!known) widgets.push_back(held);
    });
    if (!known && !leading_widgets().contains(header)) leading_widgets().insert(header, {held});
    GtkWidget* place = leading_place_of(header);
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (place != nullptr
            ? parent == place
            : parent != nullptr && gtk_widget_get_ancestor(widget, ADW_TYPE_HEADER_BAR) == header)
        return;
    detach_leading(widget);
    if (place != nullptr)
        gtk_box_append(GTK_BOX(place), widget);
    else
        adw_header_bar_pack_start(ADW_HEADER_BAR(header), widget);
}

void hide_from_header_start(GtkWidget* header, GtkWidget* widget) {
    if (widget == nullptr) return;
    const auto held = ObjectRef<GtkWidget>::retain(widget);
    if (header != nullptr) {
        leading_widgets().with_value(header, [&](std::vector<ObjectRef<GtkWidget>>& widgets) {
            std::erase_if(widgets, [&](const auto& w) { return w.get() == widget; });
        });
    }
    detach_leading(widget);
}

void hide_header_title(GtkWidget* header, GtkWidget* title) {
    if (header == nullptr || title == nullptr) return;
    GtkWidget* place = title_place_of(header);
    const bool in_place = place != nullptr && gtk_widget_get_parent(title) == place;
    if (in_place || adw_header_bar_get_title_widget(ADW_HEADER_BAR(header)) == title) {
        const auto held = ObjectRef<GtkWidget>::retain(title);
        detach_title(title);
    }
}

ObjectRef<GtkWidget> toolbar_items(ToolbarContext& context, const NativeToolbarItem& item) {
    GtkWidget* widget =
        std::visit([&](const auto& kind) { return build(context, item, kind); }, item.kind);
    ObjectRef<GtkWidget> held = ObjectRef<GtkWidget>::sink(widget);
    if (!item.id.empty()) context.ids[item.id] = widget;
    return held;
}

void install_toolbar(GtkWidget* widget, const std::vector<NativeToolbarItem>& items) {
    if (widget == nullptr) return;
    GtkWidget* header = toolbar_record(widget);
    GtkWindow* window = window_of(widget);
    if (header == nullptr || window == nullptr) return;

    std::shared_ptr<ToolbarRecord> previous;
    {
        auto table = toolbars().borrow_mut();
        auto found = table->find(window);
        if (found != table->end()) {
            previous = std::move(found->second);
            table->erase(found);
        }
    }
    const bool had_previous = previous != nullptr;
    // A page title the header shows moves to the new row, or back to the
    // header bar when the toolbar goes.
    ObjectRef<GtkWidget> page_title;
    if (GtkWidget* shown = shown_title(header, previous.get())) {
        page_title = ObjectRef<GtkWidget>::retain(shown);
        detach_title(shown);
    }
    if (previous) {
        for (const ObjectRef<GtkWidget>& old : previous->widgets)
            if (GtkWidget* box = gtk_widget_get_parent(old.get()); box != nullptr)
                gtk_box_remove(GTK_BOX(box), old.get());
        // The header bar shows the window title again, unless a new row
        // replaces the old one below.
        if (adw_header_bar_get_title_widget(ADW_HEADER_BAR(previous->header.get())) ==
            previous->row.get())
            adw_header_bar_set_title_widget(ADW_HEADER_BAR(previous->header.get()), nullptr);
        // The handlers of the removed widgets may still be running.
        post_idle([released = std::move(previous)] {});
    } else if (!items.empty()) {
        g_object_weak_ref(G_OBJECT(window), &forget_window, nullptr);
    }
    if (items.empty()) {
        if (had_previous) g_object_weak_unref(G_OBJECT(window), &forget_window, nullptr);
        if (page_title) adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), page_title.get());
        adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(header), TRUE);
        adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(header), TRUE);
        place_leading_widgets(header, nullptr);
        return;
    }

    // The header bar keeps its title centred and gives the boxes it packs
    // only what is left beside the title, so a text item there would get
    // little of the header's width. In one row as the title widget, the
    // leading box takes all the width the trailing items and the window's
    // buttons leave, and a text item in it ellipsizes only what does not
    // fit; the row's minimum width is its items' minimum, so a long text
    // never widens the window. The status names what the window's title
    // would.
    auto record = std::make_shared<ToolbarRecord>();
    record->header = ObjectRef<GtkWidget>::retain(header);
    record->row = ObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6));
    GtkWidget* row = record->row.get();
    GtkWidget* start_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* end_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    record->title_place = ObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_widget_set_hexpand(row, TRUE);
    gtk_widget_set_hexpand(start_box, TRUE);
    // The header bar centres its title widget between its own two ends, so
    // the window's buttons there would leave as much blank on the other
    // side: the row holds them itself, at its two ends.
    GtkWidget* controls_start = window_controls(GTK_PACK_START);
    GtkWidget* controls_end = window_controls(GTK_PACK_END);
    adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(header), FALSE);
    adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(header), FALSE);
    record->leading_place = ObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6));
    gtk_box_append(GTK_BOX(row), controls_start);
    gtk_box_append(GTK_BOX(row), record->leading_place.get());
    gtk_box_append(GTK_BOX(row), start_box);
    gtk_box_append(GTK_BOX(row), record->title_place.get());
    gtk_box_append(GTK_BOX(row), end_box);
    gtk_box_append(GTK_BOX(row), controls_end);
    if (page_title) gtk_box_append(GTK_BOX(record->title_place.get()), page_title.get());
    std::vector<const NativeToolbarItem*> start, end;
    for (const NativeToolbarItem& item : items)
        (qev_core::toolbar::placed_at_start(item.placement) ? start : end).push_back(&item);
    for (const NativeToolbarItem* item : start) {
        record->widgets.push_back(toolbar_items(record->context, *item));
        gtk_box_append(GTK_BOX(start_box), record->widgets.back().get());
    }
    for (auto it = end.rbegin(); it != end.rend(); ++it) {
        record->widgets.push_back(toolbar_items(record->context, **it));
        gtk_box_prepend(GTK_BOX(end_box), record->widgets.back().get());
    }
    GtkWidget* leading = record->leading_place.get();
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), row);
    (*toolbars().borrow_mut())[window] = std::move(record);
    place_leading_widgets(header, leading);
}

void install_toolbar(GtkWidget* widget, const qev::AnyValue& items) {
    if (const auto* list = items.get_if<std::vector<NativeToolbarItem>>())
        install_toolbar(widget, *list);
}

void update_toolbar_state(GtkWidget* widget, const ToolbarUpdate& update) {
    // The record stays borrowed only for the lookup: the GTK calls below may
    // run handlers that reach the toolbar again.
    std::optional<UpdateTarget> target;
    with_record(widget, [&](ToolbarRecord& record) {
        auto found = record.context.ids.find(update.id);
        if (found != record.context.ids.end())
            target.emplace(UpdateTarget{ObjectRef<GtkWidget>::retain(found->second),
                                        record.context.suppress, record.context.last_search_text});
    });
    if (!target) return;
    std::visit([&](const auto& change) { apply(*target, change); }, update.change);
}

void update_toolbar_state(GtkWidget* widget, const qev::AnyValue& update) {
    if (const auto* value = update.get_if<ToolbarUpdate>()) update_toolbar_state(widget, *value);
}

std::vector<GtkWidget*> toolbar_widgets(GtkWidget* widget) {
    std::vector<GtkWidget*> out;
    with_record(widget, [&](ToolbarRecord& record) {
        for (const ObjectRef<GtkWidget>& item : record.widgets) out.push_back(item.get());
    });
    return out;
}

GtkWidget* toolbar_item_widget(GtkWidget* widget, std::string_view id) {
    GtkWidget* out = nullptr;
    with_record(widget, [&](ToolbarRecord& record) {
        auto found = record.context.ids.find(std::string(id));
        if (found != record.context.ids.end()) out = found->second;
    });
    return out;
}

}  // namespace qev_gtk
