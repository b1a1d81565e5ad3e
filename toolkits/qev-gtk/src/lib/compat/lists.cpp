// Tab leaving a list on GTK 4.8.
#include "lib/compat/lists.hpp"

#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk::compat {
namespace {

// While the list can take no focus, GTK's focus chain passes over it and all
// its rows, so moving the focus from inside it lands on the neighbouring
// control; the list can take the focus again at once.
gboolean on_list_key(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                     gpointer) noexcept {
    return ffi_guard(FALSE, [&]() -> gboolean {
        const bool backward = keyval == GDK_KEY_ISO_Left_Tab ||
                              (keyval == GDK_KEY_Tab && (state & GDK_SHIFT_MASK) != 0);
        if (!backward && keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab) return FALSE;
        if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) != 0) return FALSE;
        GtkWidget* list = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        GtkRoot* root = gtk_widget_get_root(list);
        if (root == nullptr) return FALSE;
        const auto focused = ObjectRef<GtkWidget>::retain(gtk_root_get_focus(root));
        gtk_widget_set_can_focus(list, FALSE);
        const bool moved =
            gtk_widget_child_focus(GTK_WIDGET(root),
                                   backward ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD) != FALSE;
        gtk_widget_set_can_focus(list, TRUE);
        // Where nothing outside takes the focus, it stays where it was.
        if (!moved && focused && gtk_root_get_focus(root) != focused.get())
            gtk_widget_grab_focus(focused.get());
        return TRUE;
    });
}

}  // namespace

void list_tab_leaves(GtkWidget* list) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&on_list_key), nullptr);
    gtk_widget_add_controller(list, keys);
}

}  // namespace qev_gtk::compat
