// List rows on GTK list views: the list's record, the idle row refreshes
// that rebuild or splice GTK's string list, the row edits applied in place,
// the empty cells of the rows out of view, and the item factory that binds
// row cells through the core's row driver.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/base/signals.hpp"
#include "lib/base/widget_helpers.hpp"
#include "lib/lists/list_record.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/lists/row_updates.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/numbers.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

// The string list under a list view's selection model, or null.
GtkStringList* strings_of(GtkListView* view) {
    GtkSelectionModel* selection = gtk_list_view_get_model(view);
    if (selection == nullptr) return nullptr;
    GListModel* model = nullptr;
    if (GTK_IS_SINGLE_SELECTION(selection))
        model = gtk_single_selection_get_model(GTK_SINGLE_SELECTION(selection));
    else if (GTK_IS_NO_SELECTION(selection))
        model = gtk_no_selection_get_model(GTK_NO_SELECTION(selection));
    else if (GTK_IS_MULTI_SELECTION(selection))
        model = gtk_multi_selection_get_model(GTK_MULTI_SELECTION(selection));
    return model != nullptr && GTK_IS_STRING_LIST(model) ? GTK_STRING_LIST(model) : nullptr;
}

std::optional<DraggedRow>& dragged_row_slot() {
    thread_local std::optional<DraggedRow> dragged;
    return dragged;
}

GdkContentProvider* row_drag_prepare(GtkDragSource* source, double x, double y, gpointer) noexcept {
    return ffi_guard<GdkContentProvider*>(nullptr, [&]() -> GdkContentProvider* {
        GtkWidget* cell = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
        const std::optional<uint64_t> position = row_positions().get(cell);
        if (!position) return nullptr;
        GtkWidget* view = gtk_widget_get_ancestor(cell, GTK_TYPE_LIST_VIEW);
        dragged_row_slot() = DraggedRow{view, *position};
        const auto icon = ObjectRef<GdkPaintable>::adopt(gtk_widget_paintable_new(cell));
        gtk_drag_source_set_icon(source, icon.get(), qev::saturating_cast<int>(x),
                                 qev::saturating_cast<int>(y));
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_UINT64);
        g_value_set_uint64(&value, *position);
        GdkContentProvider* content = gdk_content_provider_new_for_value(&value);
        g_value_unset(&value);
        return content;
    });
}

void row_drag_end(GtkDragSource*, GdkDrag*, gboolean, gpointer) noexcept {
    ffi_guard_void([] { dragged_row_slot().reset(); });
}

// Shows the selection the core last gave (its first row; none when it gave
// none or the row is not shown), without reporting it back. Rows replaced or
// moved by a refresh lose GTK's selection, so every refresh applies it again.
void apply_list_selection(const ListRecord& record) {
    if (!record.selected || !record.selection) return;
    GtkSingleSelection* selection = record.selection.get();
    const guint rows = g_list_model_get_n_items(G_LIST_MODEL(record.strings));
    const guint wanted = !record.selected->empty() && record.selected->front() < rows
                             ? static_cast<guint>(record.selected->front())
                             : GTK_INVALID_LIST_POSITION;
    if (gtk_single_selection_get_selected(selection) == wanted) return;
    Suppressed quiet(record.suppress);
    gtk_single_selection_set_selected(selection, wanted);
}

// The height a list can show rows in before it is laid out: its window's
// (its default height until it is allocated), else a tall screen's.
double screen_height(const WeakObjectRef<GtkWidget>& view) {
    constexpr double tall_screen = 1440;
    const ObjectRef<GtkWidget> shown = view.lock();
    GtkRoot* root = shown ? gtk_widget_get_root(shown.get()) : nullptr;
    if (root == nullptr || !GTK_IS_WINDOW(root)) return tall_screen;
    int height = gtk_widget_get_height(GTK_WIDGET(root));
    int width = 0;  // GTK 4.8 takes no null here
    if (height <= 0) gtk_window_get_default_size(GTK_WINDOW(root), &width, &height);
    return height > 0 ? height : tall_screen;
}

// Makes the cell an empty one, one row high (a built row's cell height,
// else the list's fixed row height), or a cell about to host its row.
void set_placeholder(ListRecord& record, GtkWidget* cell, bool empty) {
    if (empty) {
        const std::shared_ptr<const ListModelWrapper> wrapper = record.wrapper;
        const double fixed =
            wrapper && wrapper->model ? wrapper->model->fixed_row_height().value_or(0) : 0;
        const double height = record.cell_height > 0 ? record.cell_height : fixed;
        record.placeholders.insert(cell);
        gtk_widget_set_size_request(cell, -1, static_cast<int>(std::ceil(height)));
    } else if (record.placeholders.erase(cell) > 0) {
        gtk_widget_set_size_request(cell, -1, -1);
    }
}

// A cell got its row: the height it asks for is the empty cells' height.
void learn_row_height(ListRecord& record, GtkWidget* cell) {
    if (gtk_widget_get_first_child(cell) == nullptr) return;
    int height = 0, natural = 0;
    gtk_widget_measure(cell, GTK_ORIENTATION_VERTICAL, -1, &height, &natural, nullptr, nullptr);
    if (height <= 0 || height == record.cell_height) return;
    record.cell_height = height;
    record.row_pitch = 0;
    for (const GtkWidget* empty : record.placeholders)
        gtk_widget_set_size_request(const_cast<GtkWidget*>(empty), -1, height);
}

// Builds the rows of the empty cells the view has come to (it scrolled, or
// grew). Cells whose row cannot be built now (the tree is busy) stay empty
// and are tried again before the next frame.
void build_rows_in_view(const ListHandle& record) {
    const std::shared_ptr<const ListModelWrapper> wrapper = record->wrapper;
    if (!wrapper || record->placeholders.empty()) return;
    const guint count = rows_shown(*record);
    const std::optional<Span> span = rows_in_view(*record, count);
    std::vector<std::pair<GtkWidget*, uint64_t>> due;
    for (const GtkWidget* empty : record->placeholders) {
        GtkWidget* cell = const_cast<GtkWidget*>(empty);
        const std::optional<uint64_t> position = row_positions().get(cell);
        if (position && *position < count && (!span || span->contains(*position)))
            due.emplace_back(cell, *position);
    }
    std::ranges::sort(due, {}, &std::pair<GtkWidget*, uint64_t>::second);
    bool busy = false;
    for (const auto& [cell, position] : due) {
        set_placeholder(*record, cell, false);
        if (qev_core::tree_driver::bind_row(wrapper->list, widget_ref(cell), position) ==
            qev_core::tree_driver::BindOutcome::Skipped) {
            set_placeholder(*record, cell, true);
            busy = true;
        } else {
            learn_row_height(*record, cell);
        }
    }
    if (busy)
        post_before_frame(
            [record, keep = keep_alive(record->strings)] { build_rows_in_view(record); });
}

void list_scrolled(GtkAdjustment*, gpointer data) noexcept {
    ffi_guard_void([&] { build_rows_in_view(*static_cast<ListHandle*>(data)); });
}

// The rows were replaced. Replacing GTK's items as well makes it build a
// widget for every row it realises (about two hundred) and let the old ones
// go. When the list's rows follow their keys, the items it has stay instead,
// the widgets showing them are told their rows' new keys, and only the
// difference in length is spliced.
void refresh_list(const ListHandle& record) {
    const std::shared_ptr<const ListModelWrapper> wrapper = record->wrapper;
    const guint rows = wrapper && wrapper->model ? clamp_count(wrapper->model->row_count()) : 0;
    GtkStringList* strings = record->strings;
    const guint current = g_list_model_get_n_items(G_LIST_MODEL(strings));
    // A list filled from empty gets the rows its window shows first and the rest
    // after the frame that shows them: GTK builds a widget for each row it
    // realises, about two hundred of them, before it paints. The window's
    // height is more than the list shows of it, so its rows are enough.
    guint now = rows;
    const std::optional<double> row_height =
        wrapper && wrapper->model ? wrapper->model->fixed_row_height() : std::nullopt;
    if (row_height && *row_height > 0) {
        const auto first_screen =
            static_cast<guint>(std::ceil(screen_height(record->view) / *row_height));
        if (current == 0 && rows > first_screen) now = first_screen;
    }
    const guint common = std::min(now, current);
    bool in_place = false;
    if (wrapper && wrapper->model && common > 0 && wrapper->model->rows_follow_keys()) {
        // The cells in and near the view show their new rows; the others let
        // their rows go and stay empty until the view comes to them.
        const std::optional<Span> span = rows_in_view(*record, now);
        std::vector<std::pair<qev_spec::WidgetRef, uint64_t>> kept;
        std::vector<GtkWidget*> emptied;
        kept.reserve(record->bound_cells.size());
        for (const GtkWidget* bound : record->bound_cells) {
            GtkWidget* cell = const_cast<GtkWidget*>(bound);
            const std::optional<uint64_t> position = row_positions().get(cell);
            if (!position || *position >= common) continue;
            if (!span || span->contains(*position))
                kept.emplace_back(widget_ref(cell), *position);
            else if (!record->placeholders.contains(cell))
                emptied.push_back(cell);
        }
        for (GtkWidget* cell : emptied) {
            qev_core::tree_driver::unbind_row(wrapper->list, widget_ref(cell));
            set_placeholder(*record, cell, true);
        }
        for (const auto& [cell, position] : kept) set_placeholder(*record, as_widget(cell), false);
        std::ranges::sort(kept, {}, &std::pair<qev_spec::WidgetRef, uint64_t>::second);
        in_place = qev_core::tree_driver::rebind_in_place(wrapper->list, kept);
    }
    if (!in_place) {
        forget_cut(*record);
        std::vector<const char*> empty(now + 1, "");
        empty[now] = nullptr;
        gtk_string_list_splice(strings, 0, current, empty.data());
    } else if (now > current) {
        std::vector<const char*> empty(now - current + 1, "");
        empty.back() = nullptr;
        gtk_string_list_splice(strings, current, 0, empty.data());
    } else if (now < current) {
        cut_items(record, now, current);
    }
    apply_list_selection(*record);
    if (now < rows) {
        post_idle([record, keep = keep_alive(record->strings)] {
            if (!record->refresh_posted) refresh_list(record);
        });
    }
}

// Applies row edits (kind 0 insert at a, 1 remove at a, 2 move a to b) to
// the string list, so that GTK rebinds only the rows they touch. Edits that
// do not lead from the rows shown to the model's count (a full refresh ran
// in between, or they do not fit) give way to a full refresh.
void apply_row_edits(const ListHandle& record,
                     const std::vector<qev_spec::list_update::RowRecord>& edits) {
    const std::shared_ptr<const ListModelWrapper> wrapper = record->wrapper;
    if (!wrapper || !wrapper->model) return;
    GtkStringList* strings = record->strings;
    uint64_t length = g_list_model_get_n_items(G_LIST_MODEL(strings));
    // The edits lead from the rows shown, not from items a cut still waits to
    // remove.
    bool fits = record->cut_handler == 0;
    for (const auto& e : edits) {
        const bool ok = e.a == 0   ? e.b <= length
                        : e.a == 1 ? e.b < length
                        : e.a == 2 ? e.b < length && e.c < length
                                   : false;
        if (!ok) {
            fits = false;
            break;
        }
        if (e.a == 0) ++length;
        if (e.a == 1) --length;
    }
    if (!fits || length != wrapper->model->row_count()) {
        refresh_list(record);
        return;
    }
    const char* one[] = {"", nullptr};
    for (const auto& e : edits) {
        const auto at = static_cast<guint>(e.b);
        if (e.a == 0) {
            gtk_string_list_splice(strings, at, 0, one);
        } else if (e.a == 1) {
            gtk_string_list_splice(strings, at, 1, nullptr);
        } else {
            gtk_string_list_splice(strings, at, 1, nullptr);
            gtk_string_list_splice(strings, static_cast<guint>(e.c), 0, one);
        }
    }
    apply_list_selection(*record);
}

void post_list_refresh(const ListHandle& record) {
    if (std::exchange(record->refresh_posted, true)) return;
    // Cleared when the task runs, and when it is dropped unrun.
    std::shared_ptr<void> posted(nullptr, [record](void*) { record->refresh_posted = false; });
    post_before_frame([record, posted, keep = keep_alive(record->strings)] {
        record->refresh_posted = false;
        refresh_list(record);
    });
}

void remember_position(GtkWidget* cell, guint position) {
    row_positions().insert(cell, position);
}

// Row edits applied in place move items without binding them again: the
// cell follows its item's position, so a drag offers where the row is now.
void list_item_moved(GObject* object, GParamSpec*, gpointer) noexcept {
    ffi_guard_void([&] {
        GtkListItem* item = GTK_LIST_ITEM(object);
        GtkWidget* cell = gtk_list_item_get_child(item);
        const guint position = gtk_list_item_get_position(item);
        if (cell != nullptr && position != GTK_INVALID_LIST_POSITION)
            remember_position(cell, position);
    });
}

void list_setup(GtkSignalListItemFactory* factory, GtkListItem* item, gpointer) noexcept {
    ffi_guard_void([&] {
        GtkWidget* cell = positioned_cell();
        gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
        gtk_list_item_set_child(item, cell);
        g_signal_connect(item, "notify::position", G_CALLBACK(list_item_moved), nullptr);
        if (g_object_get_data(G_OBJECT(factory), kReorderableKey) == nullptr) return;
        GtkDragSource* source = gtk_drag_source_new();
        gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
        g_signal_connect(source, "prepare", G_CALLBACK(row_drag_prepare), nullptr);
        g_signal_connect(source, "drag-end", G_CALLBACK(row_drag_end), nullptr);
        gtk_widget_add_controller(cell, GTK_EVENT_CONTROLLER(source));
    });
}

void list_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) noexcept {
    ffi_guard_void([&] {
        const std::shared_ptr<const ListModelWrapper> wrapper =
            (*static_cast<ListHandle*>(data))->wrapper;
        GtkWidget* cell = gtk_list_item_get_child(item);
        if (!wrapper || cell == nullptr) return;
        const qev_core::NodeId list = wrapper->list;
        const guint position = gtk_list_item_get_position(item);
        ListRecord& record = **static_cast<ListHandle*>(data);
        remember_position(cell, position);
        record.bound_cells.insert(cell);
        const guint count = rows_shown(record);
        const std::optional<Span> span = rows_in_view(record, count);
        if (position >= count || (span && !span->contains(position))) {
            set_placeholder(record, cell, true);
            return;
        }
        set_placeholder(record, cell, false);
        // A row that may not be chosen gets no hover highlight.
        const bool choosable = wrapper->model->row_choosable(position);
        if (static_cast<bool>(gtk_list_item_get_activatable(item)) != choosable)
            gtk_list_item_set_activatable(item, choosable);
        qev_core::tree_driver::bind_row(list, widget_ref(cell), position);
        learn_row_height(record, cell);
        if (is_cell(cell)) {
            cell_set_width_callback(cell, [list](GtkWidget* c, int32_t width) {
                qev_core::tree_driver::set_row_width(list, widget_ref(c), width);
            });
        }
    });
}

// GTK unbinds a row widget before it binds it to another position and when
// it lets the widget go (a list view replaces its row widgets when its items
// are replaced), so that the row it showed can be put away.
void list_unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) noexcept {
    ffi_guard_void([&] {
        const std::shared_ptr<const ListModelWrapper> wrapper =
            (*static_cast<ListHandle*>(data))->wrapper;
        GtkWidget* cell = gtk_list_item_get_child(item);
        if (cell != nullptr) {
            (*static_cast<ListHandle*>(data))->bound_cells.erase(cell);
            set_placeholder(**static_cast<ListHandle*>(data), cell, false);
        }
        if (!wrapper || cell == nullptr) return;
        qev_core::tree_driver::unbind_row(wrapper->list, widget_ref(cell));
    });
}

// The widget's list record; made, and its factory connected, on first use.
ListHandle list_record(GtkWidget* widget) {
    if (ListHandle found = handle_of(list_records(), widget)) return found;
    GtkListView* view = list_view_in(widget);
    if (view == nullptr) return nullptr;
    GtkStringList* strings = strings_of(view);
    GtkListItemFactory* factory = gtk_list_view_get_factory(view);
    if (strings == nullptr || factory == nullptr || !GTK_IS_SIGNAL_LIST_ITEM_FACTORY(factory))
        return nullptr;
    auto record = std::make_shared<ListRecord>(ListRecord{strings, nullptr});
    record->view = WeakObjectRef<GtkWidget>(GTK_WIDGET(view));
    GtkSelectionModel* selection = gtk_list_view_get_model(view);
    if (GTK_IS_SINGLE_SELECTION(selection))
        record->selection = ObjectRef<GtkSingleSelection>::retain(GTK_SINGLE_SELECTION(selection));
    connect_with_handle(factory, "setup", G_CALLBACK(list_setup), record);
    connect_with_handle(factory, "bind", G_CALLBACK(list_bind), record);
    connect_with_handle(factory, "unbind", G_CALLBACK(list_unbind), record);
    if (GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view))) {
        connect_with_handle(scroll, "value-changed", G_CALLBACK(list_scrolled), record);
        connect_with_handle(scroll, "changed", G_CALLBACK(list_scrolled), record);
    }
    list_records().insert(widget, record);
    return record;
}

}  // namespace

ObjectStates<ListHandle>& list_records() {
    static thread_local auto records = ObjectStates<ListHandle>::create();
    return records;
}

ObjectStates<uint64_t>& row_positions() {
    static thread_local auto positions = ObjectStates<uint64_t>::create();
    return positions;
}

guint clamp_count(uint64_t count) {
    return static_cast<guint>(std::min<uint64_t>(count, std::numeric_limits<guint>::max()));
}

guint rows_shown(const ListRecord& record) {
    const guint items = g_list_model_get_n_items(G_LIST_MODEL(record.strings));
    const std::shared_ptr<const ListModelWrapper> wrapper = record.wrapper;
    if (!wrapper || !wrapper->model) return items;
    return std::min(items, clamp_count(wrapper->model->row_count()));
}

std::optional<Span> rows_in_view(ListRecord& record, guint rows) {
    constexpr uint64_t margin = 2;  // rows built past each edge
    const std::shared_ptr<const ListModelWrapper> wrapper = record.wrapper;
    const std::optional<double> fixed =
        wrapper && wrapper->model ? wrapper->model->fixed_row_height() : std::nullopt;
    const ObjectRef<GtkWidget> view = record.view.lock();
    if (!fixed || *fixed < 1 || !view) return std::nullopt;
    // The height GTK gives a row (its own border and padding included), read
    // off a row it has laid out.
    if (record.row_pitch <= 0) {
        for (const GtkWidget* bound : record.bound_cells) {
            GtkWidget* row = gtk_widget_get_parent(const_cast<GtkWidget*>(bound));
            if (!record.placeholders.contains(bound) && row != nullptr &&
                gtk_widget_get_height(row) > 0) {
                record.row_pitch = gtk_widget_get_height(row);
                break;
            }
        }
    }
    const double pitch = record.row_pitch > 0     ? record.row_pitch
                         : record.cell_height > 0 ? record.cell_height
                                                  : *fixed;
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view.get()));
    double top = scroll != nullptr ? gtk_adjustment_get_value(scroll) : 0;
    double height = scroll != nullptr ? gtk_adjustment_get_page_size(scroll) : 0;
    if (height <= 0) height = screen_height(record.view);
    top = std::clamp(top, 0.0, std::max(0.0, rows * pitch - height));
    const auto first = static_cast<uint64_t>(std::floor(top / pitch));
    const auto last = static_cast<uint64_t>(std::ceil((top + height) / pitch));
    return Span{first > margin ? first - margin : 0, last + margin};
}

std::optional<DraggedRow> dragged_row() {
    return dragged_row_slot();
}

std::optional<uint64_t> row_position_of(GtkWidget* cell) {
    return row_positions().get(cell);
}

void set_list_rows(GtkWidget* widget, std::shared_ptr<const ListModelWrapper> wrapper) {
    const ListHandle record = list_record(widget);
    if (record == nullptr) return;
    record->wrapper = std::move(wrapper);
    post_list_refresh(record);
}

void apply_list_reload(GtkWidget* widget, const qev_spec::ListUpdate& update) {
    using namespace qev_spec::list_update;
    if (std::holds_alternative<Refresh>(update)) {
        request_list_refresh(widget);
    } else if (const auto* edits = std::get_if<RefreshRows>(&update)) {
        const ListHandle record = handle_of(list_records(), widget);
        if (record == nullptr) return;
        post_before_frame([record, rows = edits->rows, keep = keep_alive(record->strings)] {
            apply_row_edits(record, rows);
        });
    } else if (const auto* values = std::get_if<Values>(&update)) {
        const ListHandle record = handle_of(list_records(), widget);
        if (record == nullptr) return;
        record->selected = values->values;
        // Posted like the refreshes, so that it applies to the rows shown
        // after any refresh posted before it.
        post_before_frame(
            [record, keep = keep_alive(record->strings)] { apply_list_selection(*record); });
    }
}

SuppressFlag list_selection_suppress_flag(GtkWidget* widget) {
    const ListHandle record = list_record(widget);
    return record != nullptr ? record->suppress : nullptr;
}

void request_list_refresh(GtkWidget* widget) {
    if (const ListHandle record = handle_of(list_records(), widget)) post_list_refresh(record);
}

uint32_t list_row_count(GtkWidget* widget) {
    const ListHandle record = handle_of(list_records(), widget);
    return record == nullptr ? 0 : g_list_model_get_n_items(G_LIST_MODEL(record->strings));
}

std::shared_ptr<qev_core::ListRowModel> list_row_model(GtkWidget* widget) {
    const ListHandle record = handle_of(list_records(), widget);
    if (record == nullptr || !record->wrapper) return nullptr;
    return record->wrapper->model;
}

}  // namespace qev_gtk
