#include "menus.hpp"

#include "toolbar_view.hpp"

namespace qev_gtk::compat {

GtkWidget* find_toolbar_view(GtkWidget* from) {
    // The stand-in is the box that has its content set.
    for (GtkWidget* w = from; w != nullptr; w = gtk_widget_get_parent(w))
        if (GTK_IS_BOX(w) && toolbar_view_get_content(w) != nullptr) return w;
    return nullptr;
}

void toolbar_view_remove_top_bar(GtkWidget* view, GtkWidget* bar) {
    if (view != nullptr && bar != nullptr && gtk_widget_get_parent(bar) == view)
        gtk_box_remove(GTK_BOX(view), bar);
}

}  // namespace qev_gtk::compat
