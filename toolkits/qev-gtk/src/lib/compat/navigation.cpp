// The navigation-view stand-in: a GtkStack whose pages stack up in push
// order (see the header).
#include "navigation.hpp"

#include <adwaita.h>

#include <optional>

#include "lib/base/widget_helpers.hpp"
#include "lib/menus/toolbar.hpp"
#include "menus.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk::compat {
namespace {

// Marks a GtkStack as one of these views, so that is_navigation_view can tell it from an ordinary
// stack. Only its presence counts, not its value.
constexpr const char* kViewKey = "qev-compat-navigation-view";
// Stored on a page only when it must not be popped, so a new page, which has no such data, lets
// the user back.
constexpr const char* kCannotPopKey = "qev-compat-navigation-cannot-pop";
constexpr guint kBackButton = 8;

// Made on first use, with one table per thread, so a callback can be found only from the thread
// that set it. The other two tables work the same way.
ObjectStates<PoppedCallback>& popped_callbacks() {
    static thread_local auto callbacks = ObjectStates<PoppedCallback>::create();
    return callbacks;
}

// The view's back button, held by the view.
ObjectStates<ObjectRef<GtkWidget>>& back_buttons() {
    static thread_local auto buttons = ObjectStates<ObjectRef<GtkWidget>>::create();
    return buttons;
}

// The view's title for the header bar, held by the view.
ObjectStates<ObjectRef<GtkWidget>>& header_titles() {
    static thread_local auto titles = ObjectStates<ObjectRef<GtkWidget>>::create();
    return titles;
}

// The stack page at `index` of the view's page list.
ObjectRef<GtkStackPage> page_at(GtkWidget* view, guint index) {
    // Both the page list and the item come with a reference of their own, which adopt takes over
    // and releases. An index past the end gives an empty result.
    const auto pages = ObjectRef<GtkSelectionModel>::adopt(gtk_stack_get_pages(GTK_STACK(view)));
    return ObjectRef<GtkStackPage>::adopt(
        static_cast<GtkStackPage*>(g_list_model_get_item(G_LIST_MODEL(pages.get()), index)));
}

// The pointer is borrowed from the stack and stays good only while the child is in it; callers
// that remove the child must hold it themselves.
GtkWidget* child_at(GtkWidget* view, guint index) {
    const ObjectRef<GtkStackPage> page = page_at(view, index);
    return page ? gtk_stack_page_get_child(page.get()) : nullptr;
}

void tell_popped(GtkWidget* view) {
    // A copy: the callback may replace itself.
    const std::optional<PoppedCallback> callback = popped_callbacks().get(view);
    // Covers both a view that never had a callback and one that was given an empty callback.
    if (!callback || !*callback) return;
    (*callback)();
}

gboolean on_back_shortcut(GtkWidget* view, GVariant*, gpointer) noexcept {
    // FALSE at the root page, or on a page that may not be popped, lets the key press go on to
    // other handlers.
    return ffi_guard(FALSE, [&] { return navigation_view_go_back(view) ? TRUE : FALSE; });
}

void on_back_button(GtkGestureClick* gesture, int, double, double, gpointer) noexcept {
    ffi_guard_void([&] {
        GtkWidget* view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
        // Claims the click only when a page was really left; otherwise it stays free for other
        // gestures.
        if (navigation_view_go_back(view))
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    });
}

// The header bar of the window the view is shown in: the first header bar
// among the top bars of the window's toolbar view.
GtkWidget* window_header_bar(GtkWidget* view) {
    GtkWidget* toolbar = find_toolbar_view(view);
    if (toolbar == nullptr) return nullptr;
    // Looks only at direct children of the toolbar view, so a header bar nested deeper, for
    // instance inside a page, is not taken for the window's own.
    for (GtkWidget* c = gtk_widget_get_first_child(toolbar); c; c = gtk_widget_get_next_sibling(c))
        if (ADW_IS_HEADER_BAR(c)) return c;
    return nullptr;
}

void take_back_button_out(GtkWidget* button) {
    // Finds the header bar from the button and not from the view, which may already have moved
    // elsewhere.
    hide_from_header_start(gtk_widget_get_ancestor(button, ADW_TYPE_HEADER_BAR), button);
}

// While the view is shown, its back button sits at the start of the window's
// header bar; it follows the view to another window.
void place_back_button(GtkWidget* view) {
    GtkWidget* button = navigation_view_back_button(view);
    if (button == nullptr) return;
    GtkWidget* header = window_header_bar(view);
    // A widget can have only one parent, so the button has to leave the old header bar before it
    // is put into the new one.
    if (GtkWidget* shown_in = gtk_widget_get_ancestor(button, ADW_TYPE_HEADER_BAR);
        shown_in != nullptr && shown_in != header)
        take_back_button_out(button);
    show_at_header_start(header, button);
}

// Shown while a page is above the root and the top page lets the user back.
void update_back_button(GtkWidget* view) {
    // Works the state out anew from depth and top page, so it can be called after any change. With
    // two pages the button shows if the second may be popped; with only the root it is hidden.
    GtkWidget* button = navigation_view_back_button(view);
    if (button == nullptr) return;
    GObject* top = navigation_view_top_page(view);
    const bool shown =
        navigation_view_depth(view) > 1 && top != nullptr && navigation_page_get_can_pop(top);
    if (static_cast<bool>(gtk_widget_get_visible(button)) != shown)
        gtk_widget_set_visible(button, shown);
}

GtkWidget* header_title(GtkWidget* view) {
    const std::optional<ObjectRef<GtkWidget>> title = header_titles().get(view);
    return title ? title->get() : nullptr;
}

// Takes the view's title out of the header bar it is shown in, which shows
// the window's own title again.
void take_header_title_out(GtkWidget* view) {
    // Climbs from the title itself, as the header bar may hold it several widgets deep and the
    // view may no longer be in that window.
    GtkWidget* title = header_title(view);
    GtkWidget* header = title != nullptr ? gtk_widget_get_parent(title) : nullptr;
    while (header != nullptr && !ADW_IS_HEADER_BAR(header)) header = gtk_widget_get_parent(header);
    hide_header_title(header, title);
}

// While the view is shown with a page above the root, the header bar of its
// window is titled with the top page's title; otherwise it shows the
// window's own title.
void update_header_title(GtkWidget* view) {
    GtkWidget* title = header_title(view);
    if (title == nullptr) return;
    GObject* top = navigation_view_top_page(view);
    // An unmapped view counts as having no header bar. Its title is then taken out, and a push on
    // a hidden view cannot retitle the window.
    GtkWidget* header = gtk_widget_get_mapped(view) ? window_header_bar(view) : nullptr;
    if (header == nullptr || navigation_view_depth(view) < 2 || top == nullptr) {
        take_header_title_out(view);
        return;
    }
    const std::string text = navigation_page_get_title(top);
    if (text != adw_window_title_get_title(ADW_WINDOW_TITLE(title)))
        adw_window_title_set_title(ADW_WINDOW_TITLE(title), text.c_str());
    show_header_title(header, title);
}

// What a push, pop or removal changes in the window's header bar.
void update_header(GtkWidget* view) {
    update_back_button(view);
    update_header_title(view);
}

void on_view_mapped(GtkWidget* view, gpointer) noexcept {
    ffi_guard_void([&] {
        // By now the view has its place in a window, so the header bar can be found. The button is
        // placed first, then its visibility and the title are brought up to date, since pages may
        // have changed while the view was hidden.
        place_back_button(view);
        update_header(view);
    });
}

void on_view_unmapped(GtkWidget* view, gpointer) noexcept {
    ffi_guard_void([&] {
        // Clears the header bar, which may outlive the view or go on to serve other content;
        // mapping the view again puts both widgets back.
        if (GtkWidget* button = navigation_view_back_button(view)) take_back_button_out(button);
        take_header_title_out(view);
    });
}

void on_back_clicked(GtkButton*, gpointer data) noexcept {
    ffi_guard_void([&] {
        // The button can sit in a header bar outside the view, so it holds the view weakly and
        // does nothing once that is gone. The locked reference also keeps the view alive through
        // the popped callback.
        const ObjectRef<GtkWidget> view = static_cast<WeakObjectRef<GtkWidget>*>(data)->lock();
        if (view) navigation_view_go_back(view.get());
    });
}

void add_back_button(GtkWidget* view) {
    // Sinking the floating reference makes the table an owner, so the button survives being taken
    // out of a header bar and can be put into another.
    auto button = ObjectRef<GtkWidget>::sink(gtk_button_new_from_icon_name("go-previous-symbolic"));
    set_tooltip(button.get(), "Back");
    gtk_accessible_update_property(GTK_ACCESSIBLE(button.get()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Back", -1);
    // Hidden at first, since a new view has no page to go back from.
    gtk_widget_set_visible(button.get(), FALSE);
    connect_owned(button.get(), "clicked", G_CALLBACK(&on_back_clicked),
                  new WeakObjectRef<GtkWidget>(view));
    // The local reference is empty after this move, so everything that needs the button has to be
    // done above.
    back_buttons().insert(view, std::move(button));
    header_titles().insert(view, ObjectRef<GtkWidget>::sink(adw_window_title_new("", nullptr)));
    g_signal_connect(view, "map", G_CALLBACK(&on_view_mapped), nullptr);
    g_signal_connect(view, "unmap", G_CALLBACK(&on_view_unmapped), nullptr);
}

void add_back_actions(GtkWidget* view) {
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    // Either Alt+Left or the keyboard's Back key triggers it. The controller keeps its default
    // local scope, so the keys work only while the focus is inside the view.
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string("<Alt>Left|Back");
    GtkShortcutAction* action = gtk_callback_action_new(&on_back_shortcut, nullptr, nullptr);
    // The shortcut takes over the trigger and the action, and the controller takes over the
    // shortcut, so none of them is released here.
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts),
                                         gtk_shortcut_new(trigger, action));
    gtk_widget_add_controller(view, shortcuts);

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), kBackButton);
    g_signal_connect(click, "pressed", G_CALLBACK(&on_back_button), nullptr);
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(click));
}

}  // namespace

GtkWidget* navigation_view_new() {
    GtkWidget* stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    // Sizes the stack for its largest page both ways, so moving between pages does not resize what
    // surrounds it.
    gtk_stack_set_hhomogeneous(GTK_STACK(stack), TRUE);
    gtk_stack_set_vhomogeneous(GTK_STACK(stack), TRUE);
    g_object_set_data(G_OBJECT(stack), kViewKey, GINT_TO_POINTER(1));
    add_back_actions(stack);
    add_back_button(stack);
    return stack;
}

bool is_navigation_view(GtkWidget* widget) {
    return widget != nullptr && GTK_IS_STACK(widget) &&
           g_object_get_data(G_OBJECT(widget), kViewKey) != nullptr;
}

// Adds the page at the end of the stack's list; the list order is the navigation order, with index
// 0 the root and the last index the top. The returned page is borrowed from the stack.
GObject* navigation_view_push(GtkWidget* view, GtkWidget* child, const std::string& title) {
    GtkStackPage* page = gtk_stack_add_titled(GTK_STACK(view), child, nullptr, title.c_str());
    // Adding a page does not switch to it once another is visible, so it is shown explicitly,
    // before the header is updated.
    gtk_stack_set_visible_child(GTK_STACK(view), child);
    update_header(view);
    return G_OBJECT(page);
}

// Counts every page including the root, so 0 is an empty view and 1 means there is nothing to go
// back to.
std::size_t navigation_view_depth(GtkWidget* view) {
    const auto pages = ObjectRef<GtkSelectionModel>::adopt(gtk_stack_get_pages(GTK_STACK(view)));
    return g_list_model_get_n_items(G_LIST_MODEL(pages.get()));
}

GObject* navigation_view_top_page(GtkWidget* view) {
    const std::size_t depth = navigation_view_depth(view);
    if (depth == 0) return nullptr;
    // The view keeps its own reference to the page.
    return G_OBJECT(page_at(view, static_cast<guint>(depth - 1)).get());
}

// With three pages, the child at index 2 is removed and the one at index 1 shown. The root is
// never popped. This does not ask whether the page may be popped; that check is in
// navigation_view_go_back.
bool navigation_view_pop(GtkWidget* view) {
    const std::size_t depth = navigation_view_depth(view);
    if (depth < 2) return false;
    GtkWidget* top = child_at(view, static_cast<guint>(depth - 1));
    GtkWidget* below = child_at(view, static_cast<guint>(depth - 2));
    // Removing the child drops the stack's reference; this one keeps it alive until the popped
    // callback has run.
    const auto kept = ObjectRef<GtkWidget>::retain(top);
    // Switches before removing, since taking away the visible page would leave the choice of the
    // next one to the stack.
    gtk_stack_set_visible_child(GTK_STACK(view), below);
    gtk_stack_remove(GTK_STACK(view), top);
    // The header is settled before the callback runs, so the callback sees the finished state and
    // may itself push or pop.
    update_header(view);
    tell_popped(view);
    return true;
}

// The way back for the user, shared by button, keys and mouse. It reports whether a page was left,
// which the key and mouse handlers use to decide if the event was theirs.
bool navigation_view_go_back(GtkWidget* view) {
    if (navigation_view_depth(view) < 2) return false;
    GObject* top = navigation_view_top_page(view);
    if (top == nullptr || !navigation_page_get_can_pop(top)) return false;
    return navigation_view_pop(view);
}

void navigation_view_remove(GtkWidget* view, GtkWidget* child) {
    // A child that is not in this view is ignored. Unlike a pop, a removal works for a page at any
    // depth and does not run the popped callback.
    if (gtk_widget_get_parent(child) != view) return;
    gtk_stack_remove(GTK_STACK(view), child);
    update_header(view);
}

void navigation_view_set_popped_callback(GtkWidget* view, PoppedCallback callback) {
    popped_callbacks().insert(view, std::move(callback));
}

void navigation_page_set_can_pop(GObject* page, bool can_pop) {
    g_object_set_data(page, kCannotPopKey, can_pop ? nullptr : GINT_TO_POINTER(1));
    // The page does not know its view, so the view is found as the parent of the page's child. The
    // button follows the top page only, so a change on a lower page shows once that page is on
    // top.
    GtkWidget* view = gtk_widget_get_parent(navigation_page_get_child(page));
    if (is_navigation_view(view)) update_back_button(view);
}

GtkWidget* navigation_view_back_button(GtkWidget* view) {
    // The view keeps its reference, so the borrowed pointer stays valid.
    const std::optional<ObjectRef<GtkWidget>> button = back_buttons().get(view);
    return button ? button->get() : nullptr;
}

bool navigation_page_get_can_pop(GObject* page) {
    return g_object_get_data(page, kCannotPopKey) == nullptr;
}

GtkWidget* navigation_page_get_child(GObject* page) {
    return gtk_stack_page_get_child(GTK_STACK_PAGE(page));
}

void navigation_page_set_title(GObject* page, const std::string& title) {
    // An unchanged title leaves both page and header bar untouched.
    if (navigation_page_get_title(page) == title) return;
    gtk_stack_page_set_title(GTK_STACK_PAGE(page), title.c_str());
    GtkWidget* view = gtk_widget_get_parent(navigation_page_get_child(page));
    // The header bar is set from the top page, so renaming a lower page does not change what it
    // shows.
    if (is_navigation_view(view)) update_header_title(view);
}

std::string navigation_page_get_title(GObject* page) {
    const char* title = gtk_stack_page_get_title(GTK_STACK_PAGE(page));
    // GTK gives null for a page without a title, and a std::string must not be built from null.
    return title != nullptr ? title : "";
}

}  // namespace qev_gtk::compat
