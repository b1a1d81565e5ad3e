// The move drop target of reorderable list views: placement of the dragged
// row from the pointer's height and the list's scroll offset, the model's
// answer for where it lands, and the move plus row refresh after a drop.
#include "lib/lists/list_drop.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "lib/lists/row_factories.hpp"
#include "qev/numbers.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {
namespace {

constexpr double kDefaultRowHeight = 44.0;

// An accepted placement: the dragged row, where the model lets it land, and
// what the drop needs to carry it out.
struct Placement {
    uint64_t source = 0;
    uint64_t destination = 0;
    std::shared_ptr<qev_core::ListRowModel> model;
    GtkWidget* list_widget = nullptr;  // borrowed for the handler's call
};

double scroll_offset(GtkWidget* list_widget) {
    if (!GTK_IS_SCROLLED_WINDOW(list_widget)) return 0.0;
    GtkAdjustment* adjustment =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list_widget));
    return adjustment == nullptr ? 0.0 : gtk_adjustment_get_value(adjustment);
}

// Where a row dragged over the target's list view at height `y` lands, or
// none when the list refuses it.
std::optional<Placement> place(GtkDropTarget* target, double y, double row_height) {
    GtkWidget* view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target));
    const std::optional<DraggedRow> drag = dragged_row();
    if (!drag || view == nullptr || drag->list_view != view) return std::nullopt;
    GtkWidget* list_widget = gtk_widget_get_parent(view);
    std::shared_ptr<qev_core::ListRowModel> model = list_row_model(list_widget);
    if (!model) return std::nullopt;
    const std::optional<uint64_t> proposed =
        proposed_drop_index(y, scroll_offset(list_widget), row_height, model->row_count());
    if (!proposed) return std::nullopt;
    const std::optional<int64_t> answer = model->drop_destination(drag->position, *proposed);
    const uint64_t count = model->row_count();
    if (!answer || *answer < 0 || count == 0) return std::nullopt;
    // A guard may redirect past the end: the row lands on the last place.
    const uint64_t destination = std::min(static_cast<uint64_t>(*answer), count - 1);
    return Placement{drag->position, destination, std::move(model), list_widget};
}

double row_height_of(gpointer data) {
    return *static_cast<const double*>(data);
}

GdkDragAction on_motion(GtkDropTarget* target, double, double y, gpointer data) noexcept {
    return ffi_guard(GdkDragAction(0), [&] {
        return place(target, y, row_height_of(data)) ? GDK_ACTION_MOVE : GdkDragAction(0);
    });
}

gboolean on_drop(GtkDropTarget* target, const GValue*, double, double y, gpointer data) noexcept {
    return ffi_guard(gboolean(FALSE), [&]() -> gboolean {
        const std::optional<Placement> placement = place(target, y, row_height_of(data));
        if (!placement) return FALSE;
        if (placement->destination == placement->source) return TRUE;
        placement->model->move_row(placement->source, placement->destination);
        request_list_refresh(placement->list_widget);
        return TRUE;
    });
}

void connect_with_height(GtkDropTarget* target, const char* signal, GCallback handler,
                         double row_height) {
    connect_owned(target, signal, handler, new double(row_height));
}

}  // namespace

double drop_row_height(const qev_spec::ListProps& props) {
    return props.row_height_tag == 0 ? props.row_height : kDefaultRowHeight;
}

std::optional<uint64_t> proposed_drop_index(double y, double scroll, double row_height,
                                            uint64_t rows) {
    if (rows == 0) return std::nullopt;
    const double row = std::floor((y + scroll) / row_height);
    return std::min(qev::saturating_cast<uint64_t>(row), rows - 1);
}

void install_list_drop_target(GtkWidget* list_widget, const qev_spec::ListProps& props) {
    if (!props.reorderable || list_widget == nullptr || !GTK_IS_SCROLLED_WINDOW(list_widget))
        return;
    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(list_widget));
    if (view == nullptr || !GTK_IS_LIST_VIEW(view)) return;
    GtkDropTarget* target = gtk_drop_target_new(G_TYPE_UINT64, GDK_ACTION_MOVE);
    const double row_height = drop_row_height(props);
    connect_with_height(target, "motion", G_CALLBACK(on_motion), row_height);
    connect_with_height(target, "drop", G_CALLBACK(on_drop), row_height);
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(target));
}

}  // namespace qev_gtk
