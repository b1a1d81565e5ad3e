// ObjectRef: an owned reference to one GObject, and the widget-reference
// table through which the core's `WidgetRef` retains and releases widgets.
//
// `adopt` takes over a reference the caller holds (a new non-floating object
// or a reference returned as "transfer full"); `retain` takes a new one; a
// floating widget is sunk with `sink`. Only the handle releases; `release`
// hands the reference to a call that takes it over ("transfer full" in).
#pragma once

#include <gtk/gtk.h>

#include <utility>

#include "qev_spec/widget_ref.hpp"

namespace qev_gtk {

template <class T = GObject>
class ObjectRef {
  public:
    ObjectRef() noexcept = default;
    static ObjectRef adopt(T* object) noexcept { return ObjectRef(object); }
    static ObjectRef retain(T* object) noexcept {
        if (object != nullptr) g_object_ref(object);
        return ObjectRef(object);
    }
    // Sinks a floating reference (or takes a new one when not floating).
    static ObjectRef sink(T* object) noexcept {
        if (object != nullptr) g_object_ref_sink(object);
        return ObjectRef(object);
    }

    ObjectRef(const ObjectRef& o) noexcept : object_(o.object_) {
        if (object_ != nullptr) g_object_ref(object_);
    }
    ObjectRef(ObjectRef&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef o) noexcept {
        std::swap(object_, o.object_);
        return *this;
    }
    ~ObjectRef() { reset(); }

    void reset() noexcept {
        if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
    }
    T* get() const noexcept { return object_; }
    [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) noexcept {
        return a.object_ == b.object_;
    }

  private:
    explicit ObjectRef(T* object) noexcept : object_(object) {}
    T* object_ = nullptr;
};

// A weak reference to one GObject, for an object that owns itself (a shown
// file chooser): it never keeps the object alive and answers nothing once
// the object is finalized.
template <class T = GObject>
class WeakObjectRef {
  public:
    WeakObjectRef() noexcept { g_weak_ref_init(&ref_, nullptr); }
    explicit WeakObjectRef(T* object) noexcept { g_weak_ref_init(&ref_, object); }
    WeakObjectRef(WeakObjectRef&& o) noexcept {
        const ObjectRef<T> object = o.lock();
        g_weak_ref_init(&ref_, object.get());
        g_weak_ref_set(&o.ref_, nullptr);
    }
    WeakObjectRef& operator=(WeakObjectRef&& o) noexcept {
        const ObjectRef<T> object = o.lock();
        g_weak_ref_set(&ref_, object.get());
        if (&o != this) g_weak_ref_set(&o.ref_, nullptr);
        return *this;
    }
    WeakObjectRef(const WeakObjectRef&) = delete;
    WeakObjectRef& operator=(const WeakObjectRef&) = delete;
    ~WeakObjectRef() { g_weak_ref_clear(&ref_); }

    // A new reference to the object while it lives, or an empty handle.
    ObjectRef<T> lock() const noexcept {
        return ObjectRef<T>::adopt(static_cast<T*>(g_weak_ref_get(&ref_)));
    }

  private:
    mutable GWeakRef ref_;
};

// The destroy notification of a heap value handed to a GLib or GTK call as
// its user data (a source, a model's function, an animation target): the
// call owns the value from then on, and deletes it through this when it
// lets go of it.
template <class T>
void delete_owned(gpointer data) noexcept {
    delete static_cast<T*>(data);
}

// Connects `callback` to the instance's signal with `data`, a heap value the
// handler receives as its user data and that the connection owns: it is
// deleted when the handler is disconnected or the instance is finalized.
template <class T>
gulong connect_owned(gpointer instance, const char* signal, GCallback callback, T* data) {
    return g_signal_connect_data(
        instance, signal, callback, data, [](gpointer owned, GClosure*) { delete_owned<T>(owned); },
        GConnectFlags{});
}

// How the core's widget references hold GObjects.
const qev_spec::WidgetRefOps* gobject_ref_ops() noexcept;

// A new core reference to the object (retained; a floating one is sunk).
qev_spec::WidgetRef widget_ref(gpointer object) noexcept;

// The GtkWidget behind a core reference, or null when it is none.
GtkWidget* as_widget(const qev_spec::WidgetRef& ref) noexcept;

}  // namespace qev_gtk
