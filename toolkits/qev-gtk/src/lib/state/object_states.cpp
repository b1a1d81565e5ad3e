// Finalisation watches for the objects state is kept beside.
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

// The object data's value is the object itself: GLib owns nothing else.
constexpr const char* kWatchKey = "qev-object-states";

void object_finalised(gpointer object) noexcept {
    ffi_guard_void([&] { qev_spec::notify_widget_destroyed(object); });
}

}  // namespace

void notify_when_finalised(GObject* object) {
    if (object == nullptr || g_object_get_data(object, kWatchKey) != nullptr) return;
    g_object_set_data_full(object, kWatchKey, object, &object_finalised);
}

}  // namespace qev_gtk
