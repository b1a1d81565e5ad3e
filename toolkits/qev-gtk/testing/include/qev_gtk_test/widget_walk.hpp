// Walking a GTK widget tree in tests: a widget's children and event
// controllers, the descendants that match, and the texts of the labels.
// Walks go depth first in widget order and include the widget they start at;
// a null start gives nothing.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace qev_gtk_test {

using WidgetTest = std::function<bool(GtkWidget*)>;

// The widget's children, in order; those of the type.
std::vector<GtkWidget*> children_of(GtkWidget* widget);
std::vector<GtkWidget*> children_of_type(GtkWidget* widget, GType type);

// The widget and its descendants that pass the test.
std::vector<GtkWidget*> descendants_where(GtkWidget* widget, const WidgetTest& test);
// The first of them, or null.
GtkWidget* first_descendant_where(GtkWidget* widget, const WidgetTest& test);

// The same walks for the instances of a type.
std::vector<GtkWidget*> descendants_of_type(GtkWidget* widget, GType type);
GtkWidget* first_of_type(GtkWidget* widget, GType type);

// The texts of the labels at or under the widget, as GTK holds them.
std::vector<std::string> label_texts(GtkWidget* widget);

// The widget's event controllers, in the order they were added; the widget
// keeps them alive.
std::vector<GtkEventController*> controllers_of(GtkWidget* widget);
// Those of the type.
std::vector<GtkEventController*> controllers_of_type(GtkWidget* widget, GType type);
// The first of them as a `T` (the type's instance struct), or null.
template <class T = GtkEventController>
T* controller_of_type(GtkWidget* widget, GType type) {
    const std::vector<GtkEventController*> found = controllers_of_type(widget, type);
    return found.empty() ? nullptr : reinterpret_cast<T*>(found.front());
}

}  // namespace qev_gtk_test
