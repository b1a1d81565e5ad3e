// Widget creation by piece kind.
#include "qev_gtk/widgets.hpp"

#include <gtk/gtk.h>

#include <string>

#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"

namespace qev_gtk {

std::optional<qev_spec::WidgetRef> build_widget(GtkToolkit& toolkit, std::string_view kind,
                                                qev::AnyRef props, uint64_t) {
    // This kind has no widget of its own, so the answer is none rather than a fallback label.
    if (kind == "qev.layout") return std::nullopt;
    if (kind == "qev.container") return widget_ref(gtk_fixed_new());
    if (const qev_spec::Renderer* renderer = toolkit.record().renderers.find(kind)) {
        // A renderer without a create function falls through to the label below, just like an
        // unknown kind.
        if (renderer->create != nullptr) return renderer->create(toolkit, props);
    }
    // The fallback shows the kind's name between angle brackets.
    const std::string text = "\u27e8" + std::string(kind) + "\u27e9";
    return widget_ref(gtk_label_new(text.c_str()));
}

}  // namespace qev_gtk
