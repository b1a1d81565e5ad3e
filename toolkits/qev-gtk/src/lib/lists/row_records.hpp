// What the list and outline halves of the row bridge share: finding a
// widget's row record and its list view, holding objects for posted tasks,
// connecting handlers that hold their own copy of a record handle, and the
// marks `prepare_list_view` leaves for the factories.
#pragma once

#include <gtk/gtk.h>

#include "lib/state/backend_state.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {

using qev_core::ListModelWrapper;
using qev_core::OutlineModelWrapper;

// On a list view's factory: its rows get a move drag source.
inline constexpr const char* kReorderableKey = "qev-list-reorderable";
// On an outline's view: its rows can be selected together.
inline constexpr const char* kMultipleKey = "qev-tree-multiple";

// The widget's record, or null.
template <class Handle>
Handle handle_of(ObjectStates<Handle>& records, GtkWidget* widget) {
    return records.get(widget).value_or(nullptr);
}

// The list view a list or outline widget (a scrolled window) holds, or null.
GtkListView* list_view_in(GtkWidget* widget);

// The posted tasks hold a reference to their object, so that it
// outlives them (the widget may be released first) and is freed also when
// the task never runs.
template <class T>
ObjectRef<T> keep_alive(T* object) {
    return ObjectRef<T>::retain(object);
}

// Connects `handler` with its own copy of the record handle as user data.
template <class Handle>
void connect_with_handle(gpointer instance, const char* signal, GCallback handler,
                         const Handle& record) {
    connect_owned(instance, signal, handler, new Handle(record));
}

}  // namespace qev_gtk
