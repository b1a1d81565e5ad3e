// Outline rows on GTK list views: a tree list model over the row keys in
// decimal, rebuilt by the idle refresh from the outline's model; the
// expansion and selection the core gives, applied without reporting them
// back; the factory that binds row cells under tree expanders; the row
// menus; and the reveal of a row.
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/base/signals.hpp"
#include "lib/base/widget_helpers.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/lists/row_records.hpp"
#include "lib/lists/row_updates.hpp"
#include "lib/menus/popup_menu.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/numbers.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

struct TreeRecord {
    GtkListView* view = nullptr;  // borrowed: the view outlives its factory
    std::shared_ptr<const OutlineModelWrapper> wrapper;
    // Set while the backend changes selection or expansion itself.
    SuppressFlag suppress = make_suppress_flag();
    std::set<uint64_t> expanded;
    std::vector<uint64_t> selected;  // in the order the core gave
    // Bound row cells (identity only) and the row key each shows.
    std::unordered_map<const GtkWidget*, uint64_t> row_cells;
};

using TreeHandle = std::shared_ptr<TreeRecord>;

ObjectStates<TreeHandle>& tree_records() {
    static thread_local auto records = ObjectStates<TreeHandle>::create();
    return records;
}

// The key of a tree list row, or none when its item is not a decimal key.
std::optional<uint64_t> key_of_row(GtkTreeListRow* row) {
    const auto item = ObjectRef<GObject>::adopt(G_OBJECT(gtk_tree_list_row_get_item(row)));
    if (!item || !GTK_IS_STRING_OBJECT(item.get())) return std::nullopt;
    return parse_row_id(gtk_string_object_get_string(GTK_STRING_OBJECT(item.get())));
}

// The model's item at `position` (a new reference), or an empty handle.
ObjectRef<GObject> item_at(GListModel* model, guint position) {
    return ObjectRef<GObject>::adopt(G_OBJECT(g_list_model_get_item(model, position)));
}

using WrapperHandle = std::shared_ptr<const OutlineModelWrapper>;

// The keys of the children of `parent` (none: the top level) in decimal.
GtkStringList* child_keys(const qev_core::OutlineRowModel& model, std::optional<uint64_t> parent) {
    GtkStringList* keys = gtk_string_list_new(nullptr);
    const uint64_t count = model.child_count(parent);
    for (uint64_t i = 0; i < count; ++i)
        gtk_string_list_append(keys, qev::format_integer(model.child_key(parent, i)).c_str());
    return keys;
}

// The create-model function of the tree list model: a row whose model says
// it has children gets their keys (an empty list when there are none, so it
// is still expandable); any other row, and an item that is not a key, gets
// no children model and is not expandable.
GListModel* row_children(gpointer item, gpointer data) noexcept {
    return ffi_guard<GListModel*>(nullptr, [&]() -> GListModel* {
        const WrapperHandle& wrapper = *static_cast<WrapperHandle*>(data);
        if (!wrapper || !wrapper->model || item == nullptr || !GTK_IS_STRING_OBJECT(item))
            return nullptr;
        const std::optional<uint64_t> key =
            parse_row_id(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
        if (!key || !wrapper->model->has_children(*key)) return nullptr;
        return G_LIST_MODEL(child_keys(*wrapper->model, key));
    });
}

// The keys of the selected rows, in row order.
std::vector<uint64_t> selected_keys(GtkSelectionModel* model) {
    std::vector<uint64_t> keys;
    GtkBitset* selection = gtk_selection_model_get_selection(model);
    if (!gtk_bitset_is_empty(selection)) {
        const guint last = gtk_bitset_get_maximum(selection);
        for (guint i = gtk_bitset_get_minimum(selection); i <= last; ++i) {
            if (!gtk_bitset_contains(selection, i)) continue;
            const ObjectRef<GObject> row = item_at(G_LIST_MODEL(model), i);
            if (row && GTK_IS_TREE_LIST_ROW(row.get())) {
                if (const auto key = key_of_row(GTK_TREE_LIST_ROW(row.get()))) keys.push_back(*key);
            }
        }
    }
    gtk_bitset_unref(selection);
    return keys;
}

void tree_selection_changed(GtkSelectionModel* model, guint, guint, gpointer data) noexcept {
    ffi_guard_void([&] {
        const TreeRecord& record = **static_cast<TreeHandle*>(data);
        if (*record.suppress || !record.wrapper) return;
        const uint64_t target = record.wrapper->outline.pack();
        emit_node_event(target, qev_core::tree::events::SelectionChanged{selected_keys(model)});
    });
}

// Opens the rows whose keys are in the expanded set and closes the others;
// the item count is read at every step, so rows opened on the way are
// visited too.
void apply_expansion(const TreeHandle& record, GListModel* model) {
    Suppressed quiet(record->suppress);
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
        const ObjectRef<GObject> item = item_at(model, i);
        if (!item) continue;
        if (GTK_IS_TREE_LIST_ROW(item.get()) &&
            gtk_tree_list_row_is_expandable(GTK_TREE_LIST_ROW(item.get()))) {
            GtkTreeListRow* row = GTK_TREE_LIST_ROW(item.get());
            if (const auto key = key_of_row(row)) {
                const bool open = record->expanded.contains(*key);
                if (gtk_tree_list_row_get_expanded(row) != open)
                    gtk_tree_list_row_set_expanded(row, open);
            }
        }
    }
}

void apply_selection(const TreeHandle& record, GtkSelectionModel* model) {
    Suppressed quiet(record->suppress);
    gtk_selection_model_unselect_all(model);
    if (record->selected.empty()) return;
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(model)); ++i) {
        const ObjectRef<GObject> item = item_at(G_LIST_MODEL(model), i);
        if (!item) continue;
        std::optional<uint64_t> key;
        if (GTK_IS_TREE_LIST_ROW(item.get())) key = key_of_row(GTK_TREE_LIST_ROW(item.get()));
        if (key && std::find(record->selected.begin(), record->selected.end(), *key) !=
                       record->selected.end())
            gtk_selection_model_select_item(model, i, FALSE);
    }
}

void refresh_tree(const TreeHandle& record) {
    const std::shared_ptr<const OutlineModelWrapper> wrapper = record->wrapper;
    if (!wrapper || !wrapper->model) return;
    GtkStringList* top = child_keys(*wrapper->model, std::nullopt);
    // The children are asked of the model this refresh was built from.
    GtkTreeListModel* tree =
        gtk_tree_list_model_new(G_LIST_MODEL(top), FALSE, FALSE, row_children,
                                new WrapperHandle(wrapper), &delete_owned<WrapperHandle>);
    ObjectRef<GtkSelectionModel> held;
    if (g_object_get_data(G_OBJECT(record->view), kMultipleKey) != nullptr) {
        held = ObjectRef<GtkSelectionModel>::adopt(
            GTK_SELECTION_MODEL(gtk_multi_selection_new(G_LIST_MODEL(tree))));
    } else {
        GtkSingleSelection* single = gtk_single_selection_new(G_LIST_MODEL(tree));
        held = ObjectRef<GtkSelectionModel>::adopt(GTK_SELECTION_MODEL(single));
        gtk_single_selection_set_autoselect(single, FALSE);
        gtk_single_selection_set_can_unselect(single, TRUE);
        gtk_single_selection_set_selected(single, GTK_INVALID_LIST_POSITION);
    }
    GtkSelectionModel* selection = held.get();
    connect_with_handle(selection, "selection-changed", G_CALLBACK(tree_selection_changed), record);
    gtk_list_view_set_model(record->view, selection);
    apply_expansion(record, G_LIST_MODEL(selection));
    apply_selection(record, selection);
}

void post_tree_refresh(const TreeHandle& record) {
    post_before_frame([record, keep = keep_alive(record->view)] {
        // A view taken down before the task ran (unparented) is left alone.
        if (gtk_widget_get_parent(GTK_WIDGET(record->view)) != nullptr) refresh_tree(record);
    });
}

void tree_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer) noexcept {
    ffi_guard_void([&] {
        GtkWidget* expander = gtk_tree_expander_new();
        GtkWidget* cell = positioned_cell();
        gtk_widget_set_hexpand(cell, TRUE);
        gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
        gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), cell);
        gtk_list_item_set_child(item, expander);
    });
}

GtkWidget* cell_of_expander(GtkListItem* item) {
    GtkWidget* expander = gtk_list_item_get_child(item);
    if (expander == nullptr || !GTK_IS_TREE_EXPANDER(expander)) return nullptr;
    return gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
}

// The "notify::expanded" connection a bound list item holds on its row (the
// item's entry of the expanded-connections table). Replacing or removing the
// entry disconnects the handler and releases the row.
struct ExpandedConnection {
    ObjectRef<GtkTreeListRow> row;
    gulong handler = 0;

    ExpandedConnection(ObjectRef<GtkTreeListRow> r, gulong h) : row(std::move(r)), handler(h) {}
    ExpandedConnection(const ExpandedConnection&) = delete;
    ExpandedConnection& operator=(const ExpandedConnection&) = delete;
    ~ExpandedConnection() {
        if (row && g_signal_handler_is_connected(row.get(), handler))
            g_signal_handler_disconnect(row.get(), handler);
    }
};

ObjectStates<std::shared_ptr<ExpandedConnection>>& expanded_connections() {
    static thread_local auto connections =
        ObjectStates<std::shared_ptr<ExpandedConnection>>::create();
    return connections;
}

// The user expanded or collapsed a row. Rows that GTK takes down (their
// parent collapsed, the model replaced) notify too; only a row the tree's
// current model shows at its position counts.
void row_expanded_changed(GtkTreeListRow* row, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] {
        const TreeHandle record = *static_cast<TreeHandle*>(data);
        if (*record->suppress || !record->wrapper) return;
        const std::optional<uint64_t> key = key_of_row(row);
        if (!key) return;
        GtkSelectionModel* model = gtk_list_view_get_model(record->view);
        if (model == nullptr) return;
        if (item_at(G_LIST_MODEL(model), gtk_tree_list_row_get_position(row)).get() !=
            G_OBJECT(row))
            return;
        const bool expanded = gtk_tree_list_row_get_expanded(row);
        if (expanded)
            record->expanded.insert(*key);
        else
            record->expanded.erase(*key);
        emit_node_event(record->wrapper->outline.pack(),
                        qev_core::tree::events::RowExpanded{*key, expanded});
    });
}

void watch_expansion(GtkListItem* item, GtkTreeListRow* row, const TreeHandle& record) {
    const gulong handler = connect_owned(row, "notify::expanded", G_CALLBACK(row_expanded_changed),
                                         new TreeHandle(record));
    expanded_connections().insert(item, std::make_shared<ExpandedConnection>(
                                            ObjectRef<GtkTreeListRow>::retain(row), handler));
}

void tree_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) noexcept {
    ffi_guard_void([&] {
        gpointer row = gtk_list_item_get_item(item);
        GtkWidget* expander = gtk_list_item_get_child(item);
        if (row == nullptr || !GTK_IS_TREE_LIST_ROW(row) || expander == nullptr ||
            !GTK_IS_TREE_EXPANDER(expander))
            return;
        gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), GTK_TREE_LIST_ROW(row));
        const std::optional<uint64_t> key = key_of_row(GTK_TREE_LIST_ROW(row));
        if (!key) return;
        const TreeHandle& record = *static_cast<TreeHandle*>(data);
        watch_expansion(item, GTK_TREE_LIST_ROW(row), record);
        const std::shared_ptr<const OutlineModelWrapper> wrapper = record->wrapper;
        GtkWidget* cell = cell_of_expander(item);
        if (!wrapper || cell == nullptr) return;
        record->row_cells[cell] = *key;
        const qev_core::NodeId outline = wrapper->outline;
        qev_core::tree_driver::bind_outline_row(outline, widget_ref(cell), *key);
        if (is_cell(cell)) {
            cell_set_width_callback(cell, [outline](GtkWidget* c, int32_t width) {
                qev_core::tree_driver::set_outline_row_width(outline, widget_ref(c), width);
            });
        }
    });
}

void tree_unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) noexcept {
    ffi_guard_void([&] {
        expanded_connections().erase(item);
        GtkWidget* expander = gtk_list_item_get_child(item);
        if (expander != nullptr && GTK_IS_TREE_EXPANDER(expander))
            gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), nullptr);
        const TreeHandle& record = *static_cast<TreeHandle*>(data);
        const std::shared_ptr<const OutlineModelWrapper> wrapper = record->wrapper;
        GtkWidget* cell = cell_of_expander(item);
        if (!wrapper || cell == nullptr) return;
        record->row_cells.erase(cell);
        qev_core::tree_driver::unbind_outline_row(wrapper->outline, widget_ref(cell));
    });
}

// The key of the row under (x, y) of the outline's view: the first widget
// from the picked one up to the view that is a bound row cell.
std::optional<uint64_t> row_at(const TreeRecord& record, double x, double y) {
    GtkWidget* view = GTK_WIDGET(record.view);
    for (GtkWidget* w = gtk_widget_pick(view, x, y, GTK_PICK_DEFAULT); w != nullptr && w != view;
         w = gtk_widget_get_parent(w)) {
        const auto found = record.row_cells.find(w);
        if (found != record.row_cells.end()) return found->second;
    }
    return std::nullopt;
}

void show_row_menu(const TreeHandle& record, double x, double y) {
    const std::shared_ptr<const OutlineModelWrapper> wrapper = record->wrapper;
    if (!wrapper || !wrapper->model) return;
    const std::optional<uint64_t> key = row_at(*record, x, y);
    if (!key) return;
    const auto entries = wrapper->model->row_menu(*key, x, y);
    if (entries && !entries->empty()) popup_menu(GTK_WIDGET(record->view), *entries, x, y);
}

void row_menu_clicked(GtkGestureClick*, int, double x, double y, gpointer data) noexcept {
    ffi_guard_void([&] { show_row_menu(*static_cast<TreeHandle*>(data), x, y); });
}

void row_menu_long_pressed(GtkGestureLongPress*, double x, double y, gpointer data) noexcept {
    ffi_guard_void([&] { show_row_menu(*static_cast<TreeHandle*>(data), x, y); });
}

// Connects a factory handler that holds its own copy of the record handle.
TreeHandle tree_record(GtkWidget* widget) {
    if (TreeHandle found = handle_of(tree_records(), widget)) return found;
    GtkListView* view = list_view_in(widget);
    if (view == nullptr || gtk_list_view_get_model(view) != nullptr) return nullptr;
    GtkListItemFactory* factory = gtk_list_view_get_factory(view);
    if (factory == nullptr || !GTK_IS_SIGNAL_LIST_ITEM_FACTORY(factory)) return nullptr;
    auto record = std::make_shared<TreeRecord>(TreeRecord{view, nullptr});
    connect_with_handle(factory, "setup", G_CALLBACK(tree_setup), record);
    connect_with_handle(factory, "bind", G_CALLBACK(tree_bind), record);
    connect_with_handle(factory, "unbind", G_CALLBACK(tree_unbind), record);
    tree_records().insert(widget, record);
    return record;
}

}  // namespace

void install_tree_row_menus(GtkWidget* widget) {
    const TreeHandle record = tree_record(widget);
    if (record == nullptr) return;
    const MenuPresses presses = add_menu_presses(GTK_WIDGET(record->view));
    connect_with_handle(presses.click, "pressed", G_CALLBACK(row_menu_clicked), record);
    connect_with_handle(presses.long_press, "pressed", G_CALLBACK(row_menu_long_pressed), record);
}

void set_tree_rows(GtkWidget* widget, std::shared_ptr<const OutlineModelWrapper> wrapper) {
    const TreeHandle record = tree_record(widget);
    if (record == nullptr) return;
    record->wrapper = std::move(wrapper);
    post_tree_refresh(record);
}

void apply_tree_update(GtkWidget* widget, const qev_spec::TreeUpdate& update) {
    const TreeHandle record = tree_record(widget);
    if (record == nullptr) return;
    namespace outline = qev_spec::outline_update;
    if (const auto* e = std::get_if<outline::Expansion>(&update)) {
        if (e->expanded)
            record->expanded.insert(e->row_key);
        else
            record->expanded.erase(e->row_key);
    } else if (const auto* s = std::get_if<outline::Selection>(&update)) {
        record->selected = s->row_keys;
    } else if (const auto* r = std::get_if<outline::Reveal>(&update)) {
        post_idle(
            [key = r->row_key, keep = keep_alive(widget)] { reveal_tree_row(keep.get(), key); });
        return;
    }
    post_tree_refresh(record);
}

void reveal_tree_row(GtkWidget* widget, uint64_t key) {
    const TreeHandle record = handle_of(tree_records(), widget);
    if (record == nullptr) return;
    GtkSelectionModel* model = gtk_list_view_get_model(record->view);
    if (model == nullptr) return;
    const guint rows = g_list_model_get_n_items(G_LIST_MODEL(model));
    for (guint i = 0; i < rows; ++i) {
        const ObjectRef<GObject> row = item_at(G_LIST_MODEL(model), i);
        const std::optional<uint64_t> id = row && GTK_IS_TREE_LIST_ROW(row.get())
                                               ? key_of_row(GTK_TREE_LIST_ROW(row.get()))
                                               : std::nullopt;
        if (id != key) continue;
        GtkAdjustment* adjustment =
            gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
        gtk_adjustment_set_value(adjustment,
                                 reveal_offset(gtk_adjustment_get_upper(adjustment),
                                               gtk_adjustment_get_page_size(adjustment), rows, i));
        return;
    }
}

}  // namespace qev_gtk
