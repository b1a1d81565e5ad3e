// QevLabel: a GtkLabel subclass registered once per process.
#include "lib/kinds/placed_label.hpp"

#include <algorithm>

#include "qev/panic.hpp"

namespace qev_gtk {
namespace {

GtkWidgetClass* label_class = nullptr;

bool is_placed(GtkWidget* widget) {
    int width = -1, height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    return width >= 0 && height >= 0;
}

void placed_label_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                          int* natural, int* minimum_baseline, int* natural_baseline) {
    if (!is_placed(widget)) {
        label_class->measure(widget, orientation, for_size, minimum, natural, minimum_baseline,
                             natural_baseline);
        return;
    }
    // GTK raises both sizes to the size request, which is the frame.
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
}

void placed_label_class_init(gpointer klass, gpointer) {
    label_class = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
    GTK_WIDGET_CLASS(klass)->measure = &placed_label_measure;
}

GType register_placed_label_type() {
    if (g_type_from_name("QevLabel") != 0) qev::panic("Type QevLabel has already been registered");
    // GTK keeps the label's class and instance structures to itself; the
    // subclass adds nothing to either.
    GTypeQuery query{};
    g_type_query(GTK_TYPE_LABEL, &query);
    if (query.type == 0) qev::panic("GtkLabel is not registered");
    return g_type_register_static_simple(GTK_TYPE_LABEL, g_intern_static_string("QevLabel"),
                                         query.class_size, &placed_label_class_init,
                                         query.instance_size, nullptr, static_cast<GTypeFlags>(0));
}

GType placed_label_type() {
    static const GType type = register_placed_label_type();
    return type;
}

struct Sides {
    int top = 0;
    int across = 0;
};

// The margin, border and padding above the label's text, and left and right
// of it together, as GTK adds them around a measure.
Sides box_sides(GtkWidget* widget) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GtkBorder border{}, padding{};
    gtk_style_context_get_border(style, &border);
    gtk_style_context_get_padding(style, &padding);
    return {gtk_widget_get_margin_top(widget) + border.top + padding.top,
            gtk_widget_get_margin_start(widget) + gtk_widget_get_margin_end(widget) + border.left +
                border.right + padding.left + padding.right};
}

}  // namespace

GtkWidget* placed_label_new() {
    return GTK_WIDGET(g_object_new(placed_label_type(), nullptr));
}

bool is_placed_label(GtkWidget* widget) noexcept {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, placed_label_type());
}

std::optional<int> placed_label_baseline(GtkWidget* label, int for_size) {
    if (!is_placed_label(label)) return std::nullopt;
    const Sides sides = box_sides(label);
    const int inner = for_size < 0 ? -1 : std::max(for_size - sides.across, 0);
    int minimum = 0, natural = 0, minimum_baseline = -1, natural_baseline = -1;
    label_class->measure(label, GTK_ORIENTATION_VERTICAL, inner, &minimum, &natural,
                         &minimum_baseline, &natural_baseline);
    if (natural_baseline < 0) return std::nullopt;
    return natural_baseline + sides.top;
}

}  // namespace qev_gtk
