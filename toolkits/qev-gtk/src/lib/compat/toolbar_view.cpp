/*
 * Lays out a window as a plain vertical GtkBox and remembers the content child as object data on
 * the box, so that later top bars can be slotted in before it and new content can replace it.
 */
#include "toolbar_view.hpp"

namespace qev_gtk::compat {
namespace {
constexpr const char* kContentKey = "qev-compat-content";
}

GtkWidget* toolbar_view_new() {
    return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
}

void toolbar_view_add_top_bar(GtkWidget* view, GtkWidget* bar) {
    // Top bars go after the last top bar, that is, before the content.
    GtkWidget* content = toolbar_view_get_content(view);
    // Content with no bar above it has a null previous sibling, and GTK inserts after null at the
    // start.
    GtkWidget* after =
        content != nullptr ? gtk_widget_get_prev_sibling(content) : gtk_widget_get_last_child(view);
    gtk_box_insert_child_after(GTK_BOX(view), bar, after);
}

void toolbar_view_set_content(GtkWidget* view, GtkWidget* content) {
    if (GtkWidget* old = toolbar_view_get_content(view)) gtk_box_remove(GTK_BOX(view), old);
    g_object_set_data(G_OBJECT(view), kContentKey, content);
    if (content == nullptr) return;
    gtk_widget_set_hexpand(content, TRUE);
    gtk_widget_set_vexpand(content, TRUE);
    gtk_box_append(GTK_BOX(view), content);
}

GtkWidget* toolbar_view_get_content(GtkWidget* view) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kContentKey));
}

}  // namespace qev_gtk::compat
