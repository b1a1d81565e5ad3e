// What a renderer outside the backend (an add-on's widget on GTK) needs of
// it, and nothing more: handing an event to a node, C++ state kept beside a
// GObject (`ObjectStates`), signal handlers that own their data
// (`connect_owned`, with the object handles), and a widget type whose every
// instance owns a C++ state (`WidgetWithState`).
//
// C++ state beside a GObject the renderer did not define lives in an
// `ObjectStates<T>` registry: one per kind of state and per thread, on the
// framework's per-widget registries. A value goes when the tree releases its
// widget (the widget-destroy notification) or, for objects the tree never
// releases (list items, controllers, widgets inside a widget), when the object
// is finalised, whichever comes first; a later object at the same address
// never inherits it. Whatever is left goes when the backend's state is torn
// down at the end of the run. GObject data keeps only what GLib owns (flags,
// borrowed pointers), never a C++ value. Mutable state is kept as a
// `std::shared_ptr`, so that a caller holds its own reference while it works
// on it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_spec/widget_states.hpp"

namespace qev_gtk {

// Hands the event to the backend's event sink for the node; without a sink it
// is dropped.
void emit_node_event(uint64_t target, qev_core::tree::NodeEvent event);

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

namespace detail {

// Registers a direct GtkWidget subclass with no properties under `name`; a
// type of that name registered before is a programming error.
GType register_widget_type(const char* name, guint class_size, GClassInitFunc class_init,
                           guint instance_size, GInstanceInitFunc instance_init);

// Sets the class's property accessors to ones that fail inside the guard:
// the types have no properties.
void refuse_properties(GObjectClass* klass) noexcept;

}  // namespace detail

// A GtkWidget subclass whose every instance owns one `State`, made when the
// instance is initialised and destroyed when it is finalised (after dispose,
// so a dispose of the type may still use it). `State` is default
// constructible; one type per `State`.
//
// `register_type` is called once per process, from the initialiser of a
// function-local `static const GType`; its `class_init` fills in the virtual
// functions of the class, and a dispose of the type chains up to
// `parent_class()`. The state is the widget's own, so it lives exactly as long
// as the widget, wherever GTK still holds it after the tree let it go.
template <class State>
class WidgetWithState {
  public:
    using ClassInit = void (*)(GtkWidgetClass* klass);

    static GType register_type(const char* name, ClassInit class_init) {
        class_init_ = class_init;
        return detail::register_widget_type(name, sizeof(Class), &init_class, sizeof(Instance),
                                            &init_instance);
    }

    // The state of an instance of the registered type.
    static State& state_of(GtkWidget* widget) noexcept {
        return *reinterpret_cast<Instance*>(widget)->state;
    }

    static GtkWidgetClass* parent_class() noexcept { return parent_class_; }

  private:
    struct Instance {
        GtkWidget parent;
        State* state;
    };
    struct Class {
        GtkWidgetClass parent_class;
    };

    static void init_class(gpointer klass, gpointer) noexcept {
        parent_class_ = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
        GObjectClass* object_class = G_OBJECT_CLASS(klass);
        object_class->finalize = &finalize;
        detail::refuse_properties(object_class);
        if (class_init_ != nullptr) class_init_(GTK_WIDGET_CLASS(klass));
    }

    static void init_instance(GTypeInstance* instance, gpointer) noexcept {
        reinterpret_cast<Instance*>(instance)->state = new State();
    }

    static void finalize(GObject* object) noexcept {
        delete std::exchange(reinterpret_cast<Instance*>(object)->state, nullptr);
        G_OBJECT_CLASS(parent_class_)->finalize(object);
    }

    static inline ClassInit class_init_ = nullptr;
    static inline GtkWidgetClass* parent_class_ = nullptr;
};

}  // namespace qev_gtk
