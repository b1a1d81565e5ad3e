// Signal handlers: each runs its body inside the FFI guard and emits one
// node event through the backend's sink.
#include "lib/base/handlers.hpp"

#include <string>

#include "lib/state/backend_state.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk::handlers {

namespace events = qev_core::tree::events;

namespace {

// Widget signals arrive here as C callbacks and leave as node events. A connect function allocates
// a small struct with the node id and whatever else its callback needs, then hands it to
// connect_owned with the signal name. The callback casts its data pointer back to that struct, so
// the type allocated and the type cast must agree. Callbacks that carry a suppress flag test it
// before they emit. GTK runs them inside the write that triggers them, so the flag has to be set
// before such a write and restored after it.
struct Target {
    uint64_t node;
};

struct SuppressedTarget {
    uint64_t node;
    SuppressFlag suppress;
};

// Fits only handlers connected with a plain Target; a handler with a larger struct casts to its
// own type instead.
uint64_t node_of(gpointer data) {
    return static_cast<Target*>(data)->node;
}

void on_clicked(GtkButton*, gpointer data) noexcept {
    ffi_guard_void([&] { emit_node_event(node_of(data), events::Clicked{}); });
}

void on_switch_active(GObject* object, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] {
        emit_node_event(node_of(data),
                        events::Toggled{gtk_switch_get_active(GTK_SWITCH(object)) != 0});
    });
}

gboolean on_activate_link(GtkLabel*, const char* uri, gpointer data) noexcept {
    // Handled either way: GTK never opens the link itself.
    return ffi_guard(TRUE, [&] {
        // A null URI is reported as an empty one.
        emit_node_event(node_of(data), events::LinkActivated{uri != nullptr ? uri : ""});
        return TRUE;
    });
}

// The suppress flag of each editable's text handler.
ObjectStates<SuppressFlag>& text_suppress_flags() {
    // Each thread has its own table, so a flag is found again only on the thread that ran
    // connect_text_changed.
    static thread_local auto flags = ObjectStates<SuppressFlag>::create();
    return flags;
}

void on_text_changed(GtkEditable* editable, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<SuppressedTarget*>(data);
        if (*t->suppress) return;
        emit_node_event(t->node, events::TextChanged{gtk_editable_get_text(editable)});
    });
}

void on_entry_activate(GtkEntry*, gpointer data) noexcept {
    ffi_guard_void([&] { emit_node_event(node_of(data), events::Submitted{}); });
}

void on_focus_enter(GtkEventControllerFocus*, gpointer data) noexcept {
    ffi_guard_void([&] { emit_node_event(node_of(data), events::Focus{true}); });
}

void on_focus_leave(GtkEventControllerFocus*, gpointer data) noexcept {
    ffi_guard_void([&] { emit_node_event(node_of(data), events::Focus{false}); });
}

// The release handlers get the gesture or key controller as their first argument, not the scale,
// so the range to read is carried here.
struct SliderTarget {
    uint64_t node;
    GtkRange* range;  // the controller lives on the scale, so the scale outlives it
};

// Reports each step of a change as ValueChanging; the value the user settles on follows as
// ValueCommitted from the release handlers below.
void on_value_changed(GtkRange* range, gpointer data) noexcept {
    ffi_guard_void(
        [&] { emit_node_event(node_of(data), events::ValueChanging{gtk_range_get_value(range)}); });
}

void on_slider_released(GtkGestureClick*, int, double, double, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<SliderTarget*>(data);
        emit_node_event(t->node, events::ValueCommitted{gtk_range_get_value(t->range)});
    });
}

// The key itself is not examined: releasing any key that reaches the scale commits the current
// value, even if that key moved nothing.
void on_slider_key_released(GtkEventControllerKey*, guint, guint, GdkModifierType,
                            gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<SliderTarget*>(data);
        emit_node_event(t->node, events::ValueCommitted{gtk_range_get_value(t->range)});
    });
}

struct TextAreaTarget {
    uint64_t node;
    GtkWidget* placeholder;  // a child of the same overlay
    SuppressFlag suppress;
};

std::string buffer_text(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // TRUE includes hidden characters. GTK returns a newly allocated string, which is copied into
    // the result and then has to be freed here.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

void on_buffer_changed(GtkTextBuffer* buffer, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<TextAreaTarget*>(data);
        std::string text = buffer_text(buffer);
        // Done before the suppress test, so the placeholder also follows text the backend writes
        // itself, when no event goes out.
        gtk_widget_set_visible(t->placeholder, text.empty());
        if (*t->suppress) return;
        emit_node_event(t->node, events::TextChanged{std::move(text)});
    });
}

gboolean on_text_area_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                          gpointer data) noexcept {
    return ffi_guard(FALSE, [&]() -> gboolean {
        const bool enter = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter;
        // FALSE passes the key on to the text view, so Shift+Enter still makes a new line. Only
        // Shift is tested: Enter with Ctrl submits just like Enter alone.
        if (!enter || (state & GDK_SHIFT_MASK) != 0) return FALSE;
        emit_node_event(node_of(data), events::Submitted{});
        // TRUE ends the key's handling, so the Enter that submits does not also insert a line
        // break.
        return TRUE;
    });
}

void on_drop_down_selected(GObject* object, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<SuppressedTarget*>(data);
        if (*t->suppress) return;
        const guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(object));
        // The drop-down reports this when nothing is selected, as with an empty model. Without the
        // test it would go out as index 4294967295.
        if (selected == GTK_INVALID_LIST_POSITION) return;
        emit_node_event(t->node, events::Selected{static_cast<int64_t>(selected)});
    });
}

// A toggled button knows only itself, so its position in the picker is fixed here when it is
// connected.
struct ChoiceTarget {
    uint64_t node;
    uint64_t index;
    SuppressFlag suppress;
};

void on_choice_toggled(GtkWidget* button, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<ChoiceTarget*>(data);
        if (*t->suppress) return;
        // In GTK 4 a check button is not a toggle button, nor the reverse, so each kind needs its
        // own getter. Radio buttons are grouped check buttons.
        const bool active = GTK_IS_CHECK_BUTTON(button)
                                ? gtk_check_button_get_active(GTK_CHECK_BUTTON(button))
                                : gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
        // In a group, moving from button 0 to button 2 toggles both. Button 0 has gone off and is
        // dropped here; button 2 has come on and emits Selected with 2.
        if (!active) return;
        emit_node_event(t->node, events::Selected{static_cast<int64_t>(t->index)});
    });
}

// last_index is shared with whoever passed it to connect_nav_menu, so a change made on that side
// alters which row counts as already reported.
struct NavMenuTarget {
    uint64_t node;
    SuppressFlag suppress;
    std::shared_ptr<std::optional<int64_t>> last_index;
};

void on_row_selected(GtkListBox*, GtkListBoxRow* row, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<NavMenuTarget*>(data);
        // A null row means the selection was cleared. Both cases return before last_index is
        // touched, so selecting row 2, clearing, then selecting row 2 again emits only once.
        if (*t->suppress || row == nullptr) return;
        const int64_t index = gtk_list_box_row_get_index(row);
        // The new index is stored first and the old one compared: rows 1, 1, 3 emit 1 and 3. An
        // empty optional equals no index, so the first selection is reported.
        const std::optional<int64_t> last = std::exchange(*t->last_index, index);
        if (last == index) return;
        emit_node_event(t->node, events::Selected{index});
    });
}

void on_list_selected(GObject* object, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* t = static_cast<SuppressedTarget*>(data);
        if (*t->suppress) return;
        const guint selected = gtk_single_selection_get_selected(GTK_SINGLE_SELECTION(object));
        // The selection model gives this position when no item is selected, for example when its
        // model is empty.
        if (selected == GTK_INVALID_LIST_POSITION) return;
        emit_node_event(t->node, events::Selected{static_cast<int64_t>(selected)});
    });
}

void on_tree_activate(GtkListView*, guint position, gpointer data) noexcept {
    ffi_guard_void([&] { emit_node_event(node_of(data), events::Activated{position}); });
}

}  // namespace

void connect_clicked(GtkWidget* button, uint64_t node) {
    connect_owned(button, "clicked", G_CALLBACK(&on_clicked), new Target{node});
}

void connect_switch_active(GtkWidget* toggle, uint64_t node) {
    // Watching the property rather than a click catches a change by drag or keyboard as well.
    connect_owned(toggle, "notify::active", G_CALLBACK(&on_switch_active), new Target{node});
}

void connect_activate_link(GtkWidget* label, uint64_t node) {
    connect_owned(label, "activate-link", G_CALLBACK(&on_activate_link), new Target{node});
}

void connect_text_changed(GtkWidget* editable, uint64_t node) {
    SuppressFlag suppress = make_suppress_flag();
    // The table and the handler's struct share one flag, so setting the one text_suppress_flag
    // returns silences this handler. The copy must be stored before the move below empties the
    // local pointer.
    text_suppress_flags().insert(editable, suppress);
    connect_owned(editable, "changed", G_CALLBACK(&on_text_changed),
                  new SuppressedTarget{node, std::move(suppress)});
}

SuppressFlag text_suppress_flag(GtkWidget* editable) {
    if (std::optional<SuppressFlag> flag = text_suppress_flags().get(editable)) return *flag;
    // A widget that never went through connect_text_changed gets a fresh flag that no handler
    // reads, so callers can set the result without a null test.
    return make_suppress_flag();
}

void connect_entry_activate(GtkWidget* entry, uint64_t node) {
    connect_owned(entry, "activate", G_CALLBACK(&on_entry_activate), new Target{node});
}

void add_focus_controller(GtkWidget* widget, uint64_t node) {
    GtkEventController* focus = gtk_event_controller_focus_new();
    connect_owned(focus, "enter", G_CALLBACK(&on_focus_enter), new Target{node});
    // Each connection needs its own Target, because each closure frees its data separately.
    connect_owned(focus, "leave", G_CALLBACK(&on_focus_leave), new Target{node});
    // The widget takes ownership of the controller, so it is not unreferenced here.
    gtk_widget_add_controller(widget, focus);
}

void connect_slider(GtkWidget* scale, uint64_t node) {
    connect_owned(scale, "value-changed", G_CALLBACK(&on_value_changed), new Target{node});
    GtkGesture* click = gtk_gesture_click_new();
    // In the capture phase the gesture sees the pointer before handlers in the bubble phase do.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    connect_owned(click, "released", G_CALLBACK(&on_slider_released),
                  new SliderTarget{node, GTK_RANGE(scale)});
    gtk_widget_add_controller(scale, GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_owned(keys, "key-released", G_CALLBACK(&on_slider_key_released),
                  new SliderTarget{node, GTK_RANGE(scale)});
    gtk_widget_add_controller(scale, keys);
}

void connect_text_area(GtkTextView* view, GtkWidget* placeholder, bool submit, uint64_t node,
                       SuppressFlag suppress) {
    // The signal belongs to the buffer, not the view: if the view were given another buffer later,
    // this handler would stay on the old one.
    connect_owned(gtk_text_view_get_buffer(view), "changed", G_CALLBACK(&on_buffer_changed),
                  new TextAreaTarget{node, placeholder, std::move(suppress)});
    if (!submit) return;
    GtkEventController* keys = gtk_event_controller_key_new();
    // Capture lets the handler stop Enter before the text view turns it into a line break.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_owned(keys, "key-pressed", G_CALLBACK(&on_text_area_key), new Target{node});
    gtk_widget_add_controller(GTK_WIDGET(view), keys);
}

void connect_drop_down(GtkWidget* drop_down, uint64_t node, SuppressFlag suppress) {
    connect_owned(drop_down, "notify::selected", G_CALLBACK(&on_drop_down_selected),
                  new SuppressedTarget{node, std::move(suppress)});
}

// Buttons of one picker that are given the same flag are all silenced by setting it once.
void connect_choice_button(GtkWidget* button, uint64_t index, uint64_t node,
                           SuppressFlag suppress) {
    connect_owned(button, "toggled", G_CALLBACK(&on_choice_toggled),
                  new ChoiceTarget{node, index, std::move(suppress)});
}

// Neither pointer may be null, since the handler dereferences both without a test.
void connect_nav_menu(GtkWidget* list_box, uint64_t node, SuppressFlag suppress,
                      std::shared_ptr<std::optional<int64_t>> last_index) {
    connect_owned(list_box, "row-selected", G_CALLBACK(&on_row_selected),
                  new NavMenuTarget{node, std::move(suppress), std::move(last_index)});
}

// Connects to the selection model rather than the widget, so a list view given a new selection
// model needs a new connection.
void connect_list_selection(GtkSingleSelection* selection, uint64_t node, SuppressFlag suppress) {
    connect_owned(selection, "notify::selected", G_CALLBACK(&on_list_selected),
                  new SuppressedTarget{node, std::move(suppress)});
}

// By default a row is activated by a double click or Enter, so this is separate from its
// selection.
void connect_tree_activate(GtkWidget* list_view, uint64_t node) {
    connect_owned(list_view, "activate", G_CALLBACK(&on_tree_activate), new Target{node});
}

}  // namespace qev_gtk::handlers
