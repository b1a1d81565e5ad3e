// The widget-reference table: core references hold plain GObject references.
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {
namespace {
void retain_object(void* object) noexcept {
    g_object_ref(object);
}
void release_object(void* object) noexcept {
    g_object_unref(object);
}
// Each `WidgetRef` made here keeps a pointer to this table, so it needs static storage.
constexpr qev_spec::WidgetRefOps kOps{&retain_object, &release_object};
}  // namespace

const qev_spec::WidgetRefOps* gobject_ref_ops() noexcept {
    return &kOps;
}

qev_spec::WidgetRef widget_ref(gpointer object) noexcept {
    if (object == nullptr) return {};
    // Sinking takes over a new widget's floating reference and adds one to an object already
    // owned; either way there is exactly one reference to adopt.
    g_object_ref_sink(object);
    return qev_spec::WidgetRef::adopt(object, &kOps);
}

GtkWidget* as_widget(const qev_spec::WidgetRef& ref) noexcept {
    void* object = ref.get();
    // The result is borrowed from `ref`, and an object that is not a widget gives null.
    if (object == nullptr || !GTK_IS_WIDGET(object)) return nullptr;
    return GTK_WIDGET(object);
}

}  // namespace qev_gtk
