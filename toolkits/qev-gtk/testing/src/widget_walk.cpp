// The widget tree walks of the GUI tests.
#include "qev_gtk_test/widget_walk.hpp"

#include "qev_gtk/object_ref.hpp"

namespace qev_gtk_test {

namespace {

// Visits the widget and its descendants until `visit` answers false; answers
// false when it stopped.
bool walk(GtkWidget* widget, const std::function<bool(GtkWidget*)>& visit) {
    // A null widget counts as an empty tree, so the descendant searches below answer an empty list
    // or null for it.
    if (widget == nullptr) return true;
    if (!visit(widget)) return false;
    // The next sibling is read after the child's whole subtree was visited, so a visitor must not
    // move or unparent widgets during the walk.
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (!walk(c, visit)) return false;
    return true;
}

}  // namespace

// The pointers are borrowed: no reference is taken, and they stay good only as long as the widgets
// live.
std::vector<GtkWidget*> children_of(GtkWidget* widget) {
    std::vector<GtkWidget*> out;
    if (widget == nullptr) return out;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        out.push_back(c);
    return out;
}

std::vector<GtkWidget*> children_of_type(GtkWidget* widget, GType type) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c : children_of(widget))
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) out.push_back(c);
    return out;
}

// The result is in preorder, each parent before its children, and the starting widget itself is
// tested too.
std::vector<GtkWidget*> descendants_where(GtkWidget* widget, const WidgetTest& test) {
    std::vector<GtkWidget*> out;
    walk(widget, [&](GtkWidget* w) {
        if (test(w)) out.push_back(w);
        return true;
    });
    return out;
}

GtkWidget* first_descendant_where(GtkWidget* widget, const WidgetTest& test) {
    GtkWidget* found = nullptr;
    // Once a widget matches, the visitor answers false, which unwinds every level of the
    // recursion, so later widgets are not tested.
    walk(widget, [&](GtkWidget* w) {
        if (test(w)) found = w;
        return found == nullptr;
    });
    return found;
}

std::vector<GtkWidget*> descendants_of_type(GtkWidget* widget, GType type) {
    return descendants_where(widget,
                             [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); });
}

GtkWidget* first_of_type(GtkWidget* widget, GType type) {
    return first_descendant_where(
        widget, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); });
}

std::vector<std::string> label_texts(GtkWidget* widget) {
    std::vector<std::string> out;
    for (GtkWidget* label : descendants_of_type(widget, GTK_TYPE_LABEL))
        out.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
    return out;
}

std::vector<GtkEventController*> controllers_of(GtkWidget* widget) {
    std::vector<GtkEventController*> out;
    if (widget == nullptr) return out;
    // GTK hands over a reference to the list, which `adopt` takes without adding another.
    const auto list = qev_gtk::ObjectRef<GListModel>::adopt(gtk_widget_observe_controllers(widget));
    for (guint i = 0; i < g_list_model_get_n_items(list.get()); ++i) {
        // Each item arrives with its own reference, dropped at the end of the round. The pointer
        // put into the result is kept alive by the widget, not by this list.
        const auto controller = qev_gtk::ObjectRef<GtkEventController>::adopt(
            GTK_EVENT_CONTROLLER(g_list_model_get_item(list.get(), i)));
        out.push_back(controller.get());
    }
    return out;
}

std::vector<GtkEventController*> controllers_of_type(GtkWidget* widget, GType type) {
    std::vector<GtkEventController*> out;
    for (GtkEventController* c : controllers_of(widget))
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) out.push_back(c);
    return out;
}

}  // namespace qev_gtk_test
