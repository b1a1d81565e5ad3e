// QevCell: a GtkWidget subclass registered once per process.
#include "lib/base/cell.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/base/child_transform.hpp"
#include "qev/borrow_cell.hpp"
#include "qev/numbers.hpp"
#include "qev/panic.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

// Lays out child widgets in one of two ways, chosen by fill_mode: stretched over the whole cell,
// or placed at frames kept in a map by child. GTK drives it through measure and size-allocate. In
// positioned mode a new width goes to the width callback first, which may record fresh frames, and
// the child loop that follows reads them. Stored callbacks are copied out of their slots before
// they run, so they may call back into the same cell.
struct CellState {
    qev::BorrowCell<std::optional<CellWidthCallback>> width_callback{"a cell's width callback"};
    qev::BorrowCell<std::unordered_map<GtkWidget*, qev_core::Rect>> frames{"a cell's frames"};
    qev::BorrowCell<std::optional<CellAllocateHook>> allocate_hook{"a cell's allocate hook"};
    qev::BorrowCell<std::optional<CellMinimumWidth>> minimum_width{"a cell's minimum width"};
    // The width last reported to the width callback; 0 makes the next positive allocation report
    // again.
    int32_t last_width = 0;
    bool in_width_callback = false;
    bool fill_mode = false;
};

using CellType = WidgetWithState<CellState>;

CellState& state_of(GtkWidget* cell) {
    return CellType::state_of(cell);
}

// GTK expects a widget's children to be unparented before it is finalised. Dispose can run more
// than once; a later run finds no child and just chains up.
void cell_dispose(GObject* object) {
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(CellType::parent_class())->dispose(object);
}

// Rounds up so that a fractional bottom edge stays inside the cell: y 10.2 and height 20 give 31.
int32_t bottom_of(const qev_core::Rect& frame) {
    return qev::saturating_cast<int32_t>(std::ceil(frame.y + frame.height));
}

// Minimum and natural are the same here. The returns below leave just the lambda, so the outputs
// are still written, with 0 where no branch sets a result.
void cell_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                  int* minimum_baseline, int* natural_baseline) {
    int32_t result = 0;
    ffi_guard_void([&] {
        CellState& state = state_of(widget);
        if (orientation == GTK_ORIENTATION_HORIZONTAL && state.fill_mode) {
            const std::optional<CellMinimumWidth> minimum = *state.minimum_width.borrow();
            if (minimum) result = (*minimum)(widget);
            return;
        }
        if (orientation == GTK_ORIENTATION_HORIZONTAL || state.fill_mode) return;
        // Nothing in the loop calls out, so this borrow may last. Frames ending at 20 and 44.5 ask
        // for 45; no frames ask for 0.
        auto frames = state.frames.borrow();
        for (const auto& [child, frame] : *frames) result = std::max(result, bottom_of(frame));
    });
    *minimum = *natural = std::max(result, 0);
    *minimum_baseline = *natural_baseline = -1;
}

struct ChildMinimum {
    int width = 0;
    int height = 0;
};

ChildMinimum minimum_of(GtkWidget* child) {
    ChildMinimum m;
    int natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &m.width, &natural, nullptr, nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &m.height, &natural, nullptr, nullptr);
    return m;
}

void allocate_filling(GtkWidget* widget, CellState& state, int width, int height) {
    std::optional<CellAllocateHook> hook = *state.allocate_hook.borrow();
    // Runs before the children are walked, so the loop sees children the hook adds or removes.
    if (hook) (*hook)(width, height);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        ChildMinimum m = minimum_of(child);
        // Children overlap, all at the origin. In a 300 by 200 cell a child whose minimum is 320
        // by 50 gets 320 by 200, since GTK warns about allocations below the minimum.
        GtkAllocation allocation{0, 0, std::max(width, m.width), std::max(height, m.height)};
        gtk_widget_size_allocate(child, &allocation, -1);
    }
}

void allocate_positioned(GtkWidget* widget, CellState& state, int width) {
    if (width > 0 && width != state.last_width) {
        std::optional<CellWidthCallback> callback = *state.width_callback.borrow();
        if (callback) {
            // Stored before the call, so that a nested allocation at the same width does not call
            // back again. Without a callback the width stays unrecorded.
            state.last_width = width;
            state.in_width_callback = true;
            // Clears the flag when this block ends, also by an exception, and before the children
            // are allocated.
            struct Clear {
                CellState& s;
                ~Clear() { s.in_width_callback = false; }
            } clear{state};
            (*callback)(widget, width);
        }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        // Read under a borrow of its own: allocating a child may reach this
        // cell's frames again.
        const qev_core::Rect frame = [&] {
            auto frames = state.frames.borrow();
            const auto it = frames->find(child);
            return it != frames->end() ? it->second : qev_core::Rect{};
        }();
        ChildMinimum m = minimum_of(child);
        graphene_point_t at{static_cast<float>(frame.x), static_cast<float>(frame.y)};
        // The size is rounded to whole pixels while the position keeps its fraction.
        // gtk_widget_allocate takes ownership of the transform.
        gtk_widget_allocate(child, std::max(gtk_size(frame.width), m.width),
                            std::max(gtk_size(frame.height), m.height), -1,
                            gsk_transform_translate(nullptr, &at));
    }
}

void cell_size_allocate(GtkWidget* widget, int width, int height, int) {
    ffi_guard_void([&] {
        CellState& state = state_of(widget);
        if (state.fill_mode)
            allocate_filling(widget, state, width, height);
        else
            allocate_positioned(widget, state, width);
    });
}

void cell_class_init(GtkWidgetClass* widget_class) {
    G_OBJECT_CLASS(widget_class)->dispose = &cell_dispose;
    widget_class->measure = &cell_measure;
    widget_class->size_allocate = &cell_size_allocate;
}

CellState* checked_state(GtkWidget* cell) {
    if (!is_cell(cell)) qev::panic("qev_gtk: the widget is not a QevCell");
    return &state_of(cell);
}

}  // namespace

GType qev_cell_get_type() {
    static const GType type = CellType::register_type("QevCell", &cell_class_init);
    return type;
}

bool is_cell(GtkWidget* widget) noexcept {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, qev_cell_get_type());
}

GtkWidget* positioned_cell() {
    return GTK_WIDGET(g_object_new(qev_cell_get_type(), nullptr));
}

GtkWidget* filling_cell() {
    GtkWidget* cell = positioned_cell();
    state_of(cell).fill_mode = true;
    // A child's minimum may exceed the cell's size; this clips the excess.
    gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
    return cell;
}

bool cell_fills(GtkWidget* cell) {
    return checked_state(cell)->fill_mode;
}

void cell_set_width_callback(GtkWidget* cell, CellWidthCallback callback) {
    CellState& state = *checked_state(cell);
    std::optional<CellWidthCallback> old;
    {
        auto slot = state.width_callback.borrow_mut();
        old = std::exchange(*slot, callback);
    }
    // The old callback is destroyed after the borrow has ended, as objects it captured may reach
    // this cell when released.
    old.reset();
    const int width = gtk_widget_get_width(cell);
    // A cell without a width yet reports on its first positive allocation instead. One already 240
    // wide reports 240 at once, and allocations at 240 then stay silent.
    if (width < 1) {
        state.last_width = 0;
        return;
    }
    state.last_width = width;
    callback(cell, width);
}

void cell_set_allocate_hook(GtkWidget* cell, CellAllocateHook hook) {
    CellState& state = *checked_state(cell);
    std::optional<CellAllocateHook> old;
    {
        auto slot = state.allocate_hook.borrow_mut();
        old = std::exchange(*slot, std::move(hook));
    }
}

void cell_set_minimum_width(GtkWidget* cell, CellMinimumWidth minimum) {
    CellState& state = *checked_state(cell);
    std::optional<CellMinimumWidth> old;
    {
        auto slot = state.minimum_width.borrow_mut();
        old = std::exchange(*slot, std::move(minimum));
    }
    // Measuring answers from this function, so a size GTK has cached may be stale.
    gtk_widget_queue_resize(cell);
}

int32_t cell_minimum_width(GtkWidget* cell) {
    CellState& state = *checked_state(cell);
    if (!state.fill_mode) return 0;
    const std::optional<CellMinimumWidth> minimum = *state.minimum_width.borrow();
    return minimum ? (*minimum)(cell) : 0;
}

void cell_remove_child(GtkWidget* cell, GtkWidget* child) {
    CellState& state = *checked_state(cell);
    // The map's keys are bare pointers: an entry left behind would still count in the height and
    // could match a later widget at the same address.
    state.frames.borrow_mut()->erase(child);
    if (gtk_widget_get_parent(child) == cell) gtk_widget_unparent(child);
}

void cell_record_frame(GtkWidget* cell, GtkWidget* child, qev_core::Rect frame) {
    CellState& state = *checked_state(cell);
    (*state.frames.borrow_mut())[child] = frame;
    // Inside the callback, the child loop of the same allocation reads the new frame next, so
    // another resize is not needed.
    if (!state.in_width_callback) gtk_widget_queue_resize(cell);
}

std::optional<qev_core::Rect> cell_frame_of(GtkWidget* cell, GtkWidget* child) {
    CellState& state = *checked_state(cell);
    auto frames = state.frames.borrow();
    auto it = frames->find(child);
    if (it == frames->end()) return std::nullopt;
    return it->second;
}

}  // namespace qev_gtk
