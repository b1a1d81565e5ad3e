// The registration of widget types with C++ state (renderer_support.hpp).
#include "qev_gtk/renderer_support.hpp"

#include <string>

#include "qev/panic.hpp"
#include "qev_gtk/ffi_guard.hpp"

namespace qev_gtk::detail {
namespace {

// Registers widget types as direct subclasses of GtkWidget and gives classes property accessors
// that panic inside the FFI guard. refuse_properties writes to the class struct, so it belongs in
// the class initialiser that register_widget_type is given.
void set_no_property(GObject*, guint, const GValue*, GParamSpec*) noexcept {
    ffi_guard_void([] { qev::panic("not implemented"); });
}

void get_no_property(GObject*, guint, GValue*, GParamSpec*) noexcept {
    ffi_guard_void([] { qev::panic("not implemented"); });
}

}  // namespace

GType register_widget_type(const char* name, guint class_size, GClassInitFunc class_init,
                           guint instance_size, GInstanceInitFunc instance_init) {
    // GLib itself would only log a warning and return type 0 for a taken name, which would surface
    // later as failed instance creation.
    if (g_type_from_name(name) != 0)
        qev::panic("Type " + std::string(name) + " has already been registered");
    return g_type_register_static_simple(GTK_TYPE_WIDGET, g_intern_string(name), class_size,
                                         class_init, instance_size, instance_init,
                                         static_cast<GTypeFlags>(0));
}

void refuse_properties(GObjectClass* klass) noexcept {
    klass->set_property = &set_no_property;
    klass->get_property = &get_no_property;
}

}  // namespace qev_gtk::detail
