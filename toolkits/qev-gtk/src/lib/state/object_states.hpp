// State kept beside GObjects: widgets, list items and event controllers.
//
// One `ObjectStates<T>` registry per kind of state and per thread, on the
// framework's per-widget registries. A value goes when the tree releases its
// widget (the widget-destroy notification) or, for objects the tree never
// releases (list items, controllers, widgets inside a widget), when the object
// is finalised, whichever comes first; a later object at the same address
// never inherits it. Whatever is left goes when the backend state is torn
// down (`teardown_backend_state`). GObject data keeps only what GLib owns
// (flags, borrowed pointers), never a C++ value.
//
// Mutable state is kept as a `std::shared_ptr`, so that a caller holds its
// own reference while it works on it.
#pragma once

#include <glib-object.h>

#include <optional>
#include <utility>

#include "qev_spec/widget_states.hpp"

namespace qev_gtk {

// Makes the object's finalisation send the widget-destroy notification for
// it; once per object.
void notify_when_finalised(GObject* object);

template <class T>
class ObjectStates {
  public:
    static ObjectStates create() { return ObjectStates(qev_spec::WidgetStates<T>::create()); }

    // Stores the value in place of one stored earlier.
    void insert(gpointer object, T value) {
        notify_when_finalised(G_OBJECT(object));
        states_.insert(object, std::move(value));
    }

    // A copy of the stored value, or none (also for a null object).
    std::optional<T> get(gconstpointer object) const {
        if (object == nullptr) return std::nullopt;
        return states_.get(object);
    }

    // Runs `op` on the stored value in place; answers false when there is none.
    template <class Op>
    bool with_value(gconstpointer object, Op&& op) {
        return object != nullptr && states_.with_value(object, std::forward<Op>(op));
    }

    bool contains(gconstpointer object) const {
        return object != nullptr && states_.contains(object);
    }

    // Forgets the object's value and releases it now.
    void erase(gconstpointer object) { states_.take_on_destroy(object); }

  private:
    explicit ObjectStates(qev_spec::WidgetStates<T> states) : states_(std::move(states)) {}

    qev_spec::WidgetStates<T> states_;
};

}  // namespace qev_gtk
