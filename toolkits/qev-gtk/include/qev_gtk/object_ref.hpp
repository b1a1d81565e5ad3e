// ObjectRef: an owned reference to one GObject, and the widget-reference
// table through which the core's `WidgetRef` retains and releases widgets.
//
// `adopt` takes over a reference the caller holds (a new non-floating object
// or a reference returned as "transfer full"); `retain` takes a new one; a
// floating widget is sunk with `sink`. Only the handle releases.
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
    explicit operator bool() const noexcept { return object_ != nullptr; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) noexcept {
        return a.object_ == b.object_;
    }

  private:
    explicit ObjectRef(T* object) noexcept : object_(object) {}
    T* object_ = nullptr;
};

// How the core's widget references hold GObjects.
const qev_spec::WidgetRefOps* gobject_ref_ops() noexcept;

// A new core reference to the object (retained; a floating one is sunk).
qev_spec::WidgetRef widget_ref(gpointer object) noexcept;

// The GtkWidget behind a core reference, or null when it is none.
GtkWidget* as_widget(const qev_spec::WidgetRef& ref) noexcept;

}  // namespace qev_gtk
