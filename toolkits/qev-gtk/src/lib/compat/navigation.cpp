#include "navigation.hpp"

namespace qev_gtk::compat {

GtkWidget* navigation_view_new() {
    GtkWidget* stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    g_object_set_data(G_OBJECT(stack), "qev-compat-navigation-view", GINT_TO_POINTER(1));
    return stack;
}

bool is_navigation_view(GtkWidget* widget) {
    return widget != nullptr && GTK_IS_STACK(widget) &&
           g_object_get_data(G_OBJECT(widget), "qev-compat-navigation-view") != nullptr;
}

}  // namespace qev_gtk::compat
