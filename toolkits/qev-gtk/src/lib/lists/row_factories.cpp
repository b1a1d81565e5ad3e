// List and outline row models on GTK list views: the shared row records kept
// on the widgets, the idle row refreshes that rebuild GTK's models, and the
// item factories that bind row cells through the core's row driver.
#include "lib/lists/row_factories.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/base/signals.hpp"
#include "lib/base/widget_helpers.hpp"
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

using qev_core::ListModelWrapper;
using qev_core::OutlineModelWrapper;

// What a list's factory and refresh share. The list view owns the string
// list through its selection model; the record only borrows it.
struct ListRecord {
    GtkStringList* strings = nullptr;
    std::shared_ptr<const ListModelWrapper> wrapper;
    // The view's single selection; empty for a list without selection.
    ObjectRef<GtkSingleSelection> selection;
    // Set while the backend changes the selection itself.
    SuppressFlag suppress = make_suppress_flag();
    // The rows the core last said are selected; none until it says so.
    std::optional<std::vector<uint64_t>> selected;
    // The row cells bound now (identity only: GTK unbinds a cell before it
    // lets it go).
    std::unordered_set<const GtkWidget*> bound_cells;
    // A refresh is posted and has not run: another request joins it.
    bool refresh_posted = false;
    // The list's view, for the height of the window it is in.
    WeakObjectRef<GtkWidget> view;
    // Bound cells that host no row: GTK keeps about two hundred rows bound
    // whatever the view shows, and a list of fixed-height rows builds only
    // the rows in and near the view. The others stay empty, one row high,
    // until the view scrolls to them.
    std::unordered_set<const GtkWidget*> placeholders;
    // The height GTK gave a built row (its border and padding included),
    // and the height a built row's cell asks for; 0 until one is known.
    double row_pitch = 0;
    double cell_height = 0;
    // A list cut to fewer rows keeps GTK's items past them until a frame has
    // been painted, when none of them is in or near the view: the frame clock
    // and its "after-paint" connection that cuts them then (0 when no cut
    // waits).
    WeakObjectRef<GdkFrameClock> cut_clock;
    gulong cut_handler = 0;
};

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

using ListHandle = std::shared_ptr<ListRecord>;
using TreeHandle = std::shared_ptr<TreeRecord>;

// The row records kept beside the list and outline widgets.
ObjectStates<ListHandle>& list_records() {
    static thread_local auto records = ObjectStates<ListHandle>::create();
    return records;
}

ObjectStates<TreeHandle>& tree_records() {
    static thread_local auto records = ObjectStates<TreeHandle>::create();
    return records;
}

// The widget's record, or null.
template <class Handle>
Handle handle_of(ObjectStates<Handle>& records, GtkWidget* widget) {
    return records.get(widget).value_or(nullptr);
}

GtkListView* list_view_in(GtkWidget* widget) {
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return nullptr;
    GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
    return child != nullptr && GTK_IS_LIST_VIEW(child) ? GTK_LIST_VIEW(child) : nullptr;
}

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

guint clamp_count(uint64_t count) {
    return static_cast<guint>(std::min<uint64_t>(count, std::numeric_limits<guint>::max()));
}

// ---- lists ----

constexpr const char* kReorderableKey = "qev-list-reorderable";

// The position of the row each bound cell shows.
ObjectStates<uint64_t>& row_positions() {
    static thread_local auto positions = ObjectStates<uint64_t>::create();
    return positions;
}
constexpr const char* kMultipleKey = "qev-tree-multiple";

// Adds the style sheet to the default display once per process.
void install_style_once(bool& installed, const char* css) {
    if (installed) return;
    installed = true;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    add_display_style_sheet(display, css);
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

// The posted tasks hold a reference to their object, so that it
// outlives them (the widget may be released first) and is freed also when
// the task never runs.
template <class T>
ObjectRef<T> keep_alive(T* object) {
    return ObjectRef<T>::retain(object);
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

// The items that are rows: GTK's, less those a cut still waits to remove.
guint rows_shown(const ListRecord& record) {
    const guint items = g_list_model_get_n_items(G_LIST_MODEL(record.strings));
    const std::shared_ptr<const ListModelWrapper> wrapper = record.wrapper;
    if (!wrapper || !wrapper->model) return items;
    return std::min(items, clamp_count(wrapper->model->row_count()));
}

// The positions of the rows in and near the view once the list holds `rows`
// rows (GTK scrolls a list that got shorter than its scroll offset back up);
// none when every bound row is built (rows measured one by one).
struct Span {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    bool contains(uint64_t position) const { return position >= first && position <= last; }
};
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

// ---- cutting GTK's items ----
//
// GTK takes down the row widget of every item a splice removes, inside the
// splice: a search that narrows three hundred rows to a few dozen spends
// more on that than on the rows it shows. When the items past the new rows
// are all out of view, nothing the next frame shows depends on them, so they
// go after that frame, at idle priority. Meanwhile they are not rows: no row
// is built for them.

void forget_cut(ListRecord& record) {
    const ObjectRef<GdkFrameClock> clock = record.cut_clock.lock();
    const gulong handler = std::exchange(record.cut_handler, 0);
    record.cut_clock = WeakObjectRef<GdkFrameClock>();
    if (clock && handler != 0 && g_signal_handler_is_connected(clock.get(), handler))
        g_signal_handler_disconnect(clock.get(), handler);
}

// Removes GTK's items past the list's rows.
void cut_to_rows(ListRecord& record) {
    forget_cut(record);
    const guint items = g_list_model_get_n_items(G_LIST_MODEL(record.strings));
    const guint rows = rows_shown(record);
    if (items > rows) gtk_string_list_splice(record.strings, rows, items - rows, nullptr);
}

struct PendingCut {
    ListHandle record;
    ObjectRef<GtkStringList> strings;
};

void cut_painted(GdkFrameClock*, gpointer data) noexcept {
    ffi_guard_void([&] {
        const ListHandle record = static_cast<PendingCut*>(data)->record;
        ObjectRef<GtkStringList> strings = static_cast<PendingCut*>(data)->strings;
        forget_cut(*record);  // frees `data`
        // A cut put off again meanwhile waits for its own frame.
        post_idle([record, keep = std::move(strings)] {
            if (record->cut_handler == 0) cut_to_rows(*record);
        });
    });
}

// Cuts GTK's items to the list's rows now, or after the next painted frame
// when none of the items cut is in or near the view.
void cut_items(const ListHandle& record, guint rows, guint items) {
    const std::optional<Span> view = rows_in_view(*record, items);
    const ObjectRef<GtkWidget> widget = record->view.lock();
    GdkFrameClock* clock = widget ? gtk_widget_get_frame_clock(widget.get()) : nullptr;
    if (!view || view->last >= rows || clock == nullptr) {
        cut_to_rows(*record);
        return;
    }
    if (record->cut_handler != 0) return;
    record->cut_clock = WeakObjectRef<GdkFrameClock>(clock);
    record->cut_handler = connect_owned(clock, "after-paint", G_CALLBACK(cut_painted),
                                        new PendingCut{record, keep_alive(record->strings)});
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

// ---- outlines ----

std::string decimal(uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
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
        gtk_string_list_append(keys, decimal(model.child_key(parent, i)).c_str());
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

template <class Handle>
void connect_with_handle(gpointer instance, const char* signal, GCallback handler,
                         const Handle& record) {
    connect_owned(instance, signal, handler, new Handle(record));
}

void refresh_tree(const TreeHandle& record) {
    const std::shared_ptr<const OutlineModelWrapper> wrapper = record->wrapper;
    if (!wrapper || !wrapper->model) return;
    GtkStringList* top = child_keys(*wrapper->model, std::nullopt);
    // The children are asked of the model this refresh was built from.
    GtkTreeListModel* tree = gtk_tree_list_model_new(
        G_LIST_MODEL(top), FALSE, FALSE, row_children, new WrapperHandle(wrapper),
        [](gpointer data) { delete static_cast<WrapperHandle*>(data); });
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
template <class Handle>
void connect_factory(GtkListItemFactory* factory, const char* signal, GCallback handler,
                     const Handle& record) {
    connect_with_handle(factory, signal, handler, record);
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
    connect_factory(factory, "setup", G_CALLBACK(list_setup), record);
    connect_factory(factory, "bind", G_CALLBACK(list_bind), record);
    connect_factory(factory, "unbind", G_CALLBACK(list_unbind), record);
    if (GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view))) {
        connect_with_handle(scroll, "value-changed", G_CALLBACK(list_scrolled), record);
        connect_with_handle(scroll, "changed", G_CALLBACK(list_scrolled), record);
    }
    list_records().insert(widget, record);
    return record;
}

TreeHandle tree_record(GtkWidget* widget) {
    if (TreeHandle found = handle_of(tree_records(), widget)) return found;
    GtkListView* view = list_view_in(widget);
    if (view == nullptr || gtk_list_view_get_model(view) != nullptr) return nullptr;
    GtkListItemFactory* factory = gtk_list_view_get_factory(view);
    if (factory == nullptr || !GTK_IS_SIGNAL_LIST_ITEM_FACTORY(factory)) return nullptr;
    auto record = std::make_shared<TreeRecord>(TreeRecord{view, nullptr});
    connect_factory(factory, "setup", G_CALLBACK(tree_setup), record);
    connect_factory(factory, "bind", G_CALLBACK(tree_bind), record);
    connect_factory(factory, "unbind", G_CALLBACK(tree_unbind), record);
    tree_records().insert(widget, record);
    return record;
}

}  // namespace

void prepare_list_view(GtkWidget* view, ListViewOptions options) {
    static bool list_style = false;
    static bool separators_style = false;
    install_style_once(list_style,
                       "listview.qev-list > row { padding-top: 0; padding-bottom: 0; }");
    gtk_widget_add_css_class(view, "qev-list");
    if (options.separators) {
        install_style_once(separators_style,
                           "listview.qev-separators > row { border-bottom: 1px solid "
                           "alpha(currentColor, 0.18); }");
        gtk_widget_add_css_class(view, "qev-separators");
    }
    if (options.multiple) g_object_set_data(G_OBJECT(view), kMultipleKey, GINT_TO_POINTER(1));
    if (options.reorderable && GTK_IS_LIST_VIEW(view)) {
        GtkListItemFactory* factory = gtk_list_view_get_factory(GTK_LIST_VIEW(view));
        if (factory != nullptr)
            g_object_set_data(G_OBJECT(factory), kReorderableKey, GINT_TO_POINTER(1));
    }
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

void install_tree_row_menus(GtkWidget* widget) {
    const TreeHandle record = tree_record(widget);
    if (record == nullptr) return;
    GtkWidget* view = GTK_WIDGET(record->view);
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    connect_with_handle(click, "pressed", G_CALLBACK(row_menu_clicked), record);
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(click));
    GtkGesture* long_press = gtk_gesture_long_press_new();
    connect_with_handle(long_press, "pressed", G_CALLBACK(row_menu_long_pressed), record);
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(long_press));
}

void set_tree_rows(GtkWidget* widget, std::shared_ptr<const OutlineModelWrapper> wrapper) {
    const TreeHandle record = tree_record(widget);
    if (record == nullptr) return;
    record->wrapper = std::move(wrapper);
    post_tree_refresh(record);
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

std::optional<uint64_t> parse_row_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

double reveal_offset(double upper, double page_size, uint32_t rows, uint32_t index) {
    if (rows == 0) return 0.0;
    const double bottom = std::max(0.0, upper - page_size);
    return std::min(upper / rows * index, bottom);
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
