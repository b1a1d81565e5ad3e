// QevLabel: a GtkLabel subclass registered once per process.
#include "lib/kinds/placed_label.hpp"

#include <algorithm>

#include "lib/base/cell.hpp"
#include "lib/base/child_transform.hpp"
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

// What a label cut to fit knows of its text from its last measure: its
// natural width (-1 until it is measured) and whether its line reads right
// to left.
struct CutToFit {
    int natural = -1;
    bool right_to_left = false;
};

GQuark cut_to_fit_quark() {
    static const GQuark quark = g_quark_from_static_string("qev-label-cut-to-fit");
    return quark;
}

CutToFit* cut_to_fit_of(GtkWidget* label) {
    return static_cast<CutToFit*>(g_object_get_qdata(G_OBJECT(label), cut_to_fit_quark()));
}

// Whether the label's text starts at its left edge whatever width it is laid
// out at: left-aligned, left to right. Only such a label draws the same
// whole as cut at a width that holds it (Pango starts a right-to-left
// line at the width's far end).
bool starts_at_left(GtkWidget* label, const CutToFit& state) {
    return gtk_label_get_xalign(GTK_LABEL(label)) == 0.0f &&
           gtk_label_get_justify(GTK_LABEL(label)) == GTK_JUSTIFY_LEFT &&
           gtk_widget_get_direction(label) != GTK_TEXT_DIR_RTL && !state.right_to_left;
}

// The width of the label's frame: its size request, or in a cell the frame
// the cell places it in; -1 before it is placed.
int frame_width(GtkWidget* label) {
    int width = -1, height = -1;
    gtk_widget_get_size_request(label, &width, &height);
    GtkWidget* parent = gtk_widget_get_parent(label);
    if (width < 0 && parent != nullptr && is_cell(parent)) {
        if (const std::optional<qev_core::Rect> frame = cell_frame_of(parent, label))
            width = gtk_size(frame->width);
    }
    return width;
}

void set_cut(GtkWidget* label, bool cut) {
    const PangoEllipsizeMode mode = cut ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE;
    if (gtk_label_get_ellipsize(GTK_LABEL(label)) != mode)
        gtk_label_set_ellipsize(GTK_LABEL(label), mode);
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

void placed_label_cut_to_fit(GtkWidget* label) {
    if (!is_placed_label(label) || cut_to_fit_of(label) != nullptr) return;
    g_object_set_qdata_full(G_OBJECT(label), cut_to_fit_quark(), new CutToFit{},
                            [](gpointer data) { delete static_cast<CutToFit*>(data); });
    set_cut(label, true);
}

PangoEllipsizeMode placed_label_ellipsize(GtkWidget* label) {
    if (is_placed_label(label) && cut_to_fit_of(label) != nullptr) return PANGO_ELLIPSIZE_END;
    return gtk_label_get_ellipsize(GTK_LABEL(label));
}

bool placed_label_whole(GtkWidget* label) {
    return is_placed_label(label) && cut_to_fit_of(label) != nullptr &&
           gtk_label_get_ellipsize(GTK_LABEL(label)) == PANGO_ELLIPSIZE_NONE;
}

void placed_label_note_natural(GtkWidget* label, int natural, bool right_to_left) {
    CutToFit* state = is_placed_label(label) ? cut_to_fit_of(label) : nullptr;
    if (state == nullptr) return;
    state->natural = natural;
    state->right_to_left = right_to_left;
    // The frame may stay as it is (the layout moves only frames that
    // changed): a longer text than it holds, or one that starts at the
    // right, is cut now.
    const int width = frame_width(label);
    if (placed_label_whole(label) &&
        ((width >= 0 && natural > width) || !starts_at_left(label, *state)))
        set_cut(label, true);
}

void placed_label_fit(GtkWidget* label, int width) {
    const CutToFit* state = is_placed_label(label) ? cut_to_fit_of(label) : nullptr;
    if (state == nullptr) return;
    set_cut(label, state->natural < 0 || state->natural > width || !starts_at_left(label, *state));
}

}  // namespace qev_gtk
