// The inspector host: a two-column split of the main column and a side
// pane, its children placed by their registered side.
#include "lib/nav/inspector_host.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "lib/base/cell.hpp"
#include "lib/base/child_transform.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/numbers.hpp"
#include "qev/panic.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_gtk {
namespace {

namespace events = qev_core::tree::events;

// Created on first use, one table for each thread; `register_inspector_pane` fills it and
// `attach_inspector_child` reads a child's node and side from it.
ObjectStates<InspectorPane>& inspector_panes() {
    static thread_local auto panes = ObjectStates<InspectorPane>::create();
    return panes;
}

// An inspector column's hook: the nodes the record lists in that column.
CellAllocateHook column_list_hook(std::shared_ptr<InspectorRecord> record, uint8_t column) {
    // Shared, so that the lambda, which cannot change its own captures, can still remember the
    // size it reported last.
    auto last = std::make_shared<LastSize>();
    return [last, record = std::move(record), column](int32_t width, int32_t height) {
        if (width <= 0 || height <= 0) return;
        if (last->width == width && last->height == height) return;
        *last = {width, height};
        // The nodes are copied out first, so that no borrow is open while the events go out and
        // whatever they lead to can borrow the state mutably, as `attach_inspector_child` does.
        std::vector<uint64_t> nodes;
        {
            auto state = record->state.borrow();
            for (const InspectorEntry& entry : state->entries)
                if (entry.column == column) nodes.push_back(entry.node);
        }
        for (uint64_t node : nodes) post_size(node, width, height);
    };
}

// Remembers the pane's width when the user moves the divider.
void on_inspector_position(GObject*, GParamSpec*, gpointer data) noexcept {
    InspectorRecord& record = **static_cast<std::shared_ptr<InspectorRecord>*>(data);
    // A notification that arrives while the state is borrowed is dropped, since the mutable borrow
    // below would conflict with it.
    if (record.state.is_borrowed()) return;
    const int width = gtk_widget_get_width(record.pane_cell);
    auto state = record.state.borrow_mut();
    // The pane's own width is kept, not the divider position, which counts from the left and so
    // measures the main column when the pane is at the end. A hidden pane keeps its last width.
    if (state->pane_shown && width > 0) state->pane_width = width;
}

// Puts the divider where the pane gets its remembered width; with the pane at
// the end this needs the host's width, and nothing moves while it has none.
void place_inspector_divider(InspectorRecord& record, int32_t width) {
    double pane_width = 0;
    bool at_end = true;
    {
        // Setting the position below can notify `on_inspector_position`, which borrows the state
        // mutably, so this borrow has to end first.
        auto state = record.state.borrow();
        pane_width = state->pane_width;
        at_end = state->pane_at_end;
    }
    const int32_t rounded = gtk_size(pane_width);
    if (!at_end) {
        gtk_paned_set_position(GTK_PANED(record.paned), rounded);
    } else if (width > 0) {
        // One pixel is left for the divider: a host 1000 wide with a pane of 280 gives 719. A host
        // of 200 would give -81, which becomes 0.
        const int64_t position = static_cast<int64_t>(width) - rounded - 1;
        gtk_paned_set_position(GTK_PANED(record.paned),
                               static_cast<int>(std::max<int64_t>(position, 0)));
    }
}

// Places the divider on the first allocation.
CellAllocateHook placement_hook(std::shared_ptr<InspectorRecord> record) {
    auto done = std::make_shared<bool>(false);
    return [done, record = std::move(record)](int32_t width, int32_t) {
        // Later allocations return here, so resizing the window does not undo the user's own
        // divider position.
        if (std::exchange(*done, true)) return;
        place_inspector_divider(*record, width);
    };
}

}  // namespace

GtkWidget* build_inspector_host(qev::AnyRef props, uint64_t) {
    auto record = std::make_shared<InspectorRecord>();
    {
        auto state = record->state.borrow_mut();
        if (const auto* p = props.get_if<qev_spec::InspectorProps>()) {
            state->pane_width = p->pane_width;
            state->pane_shown = p->pane_shown;
            // Side 0 puts the pane at the end, every other value at the start.
            state->pane_at_end = p->side == 0;
        }
    }
    // A copy without entries, so that the widget calls below run with no borrow open.
    const InspectorState first = [&] {
        auto state = record->state.borrow();
        return InspectorState{{}, state->pane_width, state->pane_at_end, state->pane_shown};
    }();

    record->pane_cell = filling_cell();
    // The pane's minimum is its wanted width but at most 160: 280 gives 160, 120 gives 120. The
    // paned does not shrink a child below its minimum, so this also limits the user's drag.
    gtk_widget_set_size_request(
        record->pane_cell, qev::saturating_cast<int32_t>(std::min(first.pane_width, 160.0)), -1);
    gtk_widget_set_visible(record->pane_cell, first.pane_shown);
    record->main_cell = filling_cell();
    // The pane takes the paned's growth and shrinking; the main cell keeps its width.
    record->paned = first.pane_at_end
                        ? horizontal_paned(record->main_cell, record->pane_cell, false, {})
                        : horizontal_paned(record->pane_cell, record->main_cell, true, {});
    record->outer_cell = filling_cell();
    gtk_widget_set_parent(record->paned, record->outer_cell);
    // At the start, the divider position is the pane's width and needs no host width; a pane at
    // the end waits for `placement_hook`.
    if (!first.pane_at_end)
        gtk_paned_set_position(GTK_PANED(record->paned), gtk_size(first.pane_width));

    cell_set_allocate_hook(record->outer_cell, placement_hook(record));
    cell_set_allocate_hook(record->main_cell, column_list_hook(record, 0));
    cell_set_allocate_hook(record->pane_cell, column_list_hook(record, 1));
    // Connected after the position is set above, so that this first placement is not recorded. The
    // handler gets its own shared pointer to the record.
    connect_owned(record->paned, "notify::position", G_CALLBACK(&on_inspector_position),
                  new std::shared_ptr<InspectorRecord>(record));

    GtkWidget* outer = record->outer_cell;
    // Declared outside the block, so that a record replaced under the same key is released only
    // after the table's borrow has ended.
    std::shared_ptr<InspectorRecord> replaced;
    {
        auto hosts = backend_state().split_hosts.borrow_mut();
        replaced = std::exchange((*hosts)[outer], std::move(record));
    }
    return outer;
}

void register_inspector_pane(GtkWidget* pane, uint64_t node, uint8_t side) {
    inspector_panes().insert(pane, InspectorPane{node, side});
}

// Returns a shared pointer, so the record outlives the borrow and stays valid for the caller even
// if the widget is forgotten meanwhile.
std::shared_ptr<InspectorRecord> inspector_of(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    auto hosts = backend_state().split_hosts.borrow();
    auto it = hosts->find(widget);
    return it != hosts->end() ? it->second : nullptr;
}

bool attach_inspector_child(GtkWidget* host, GtkWidget* child, uint64_t index) {
    std::shared_ptr<InspectorRecord> record = inspector_of(host);
    if (!record) return false;
    const std::optional<InspectorPane> pane = inspector_panes().get(child);
    if (!pane) qev::panic("qev_gtk: a child of an inspector has no pane registration");
    // A registered side of 0 or 1 wins over the index. With side 2, index 1 goes to the pane and
    // indexes 0 and 2 to the main column.
    const uint8_t column = pane->side <= 1 ? pane->side : (index == 1 ? 1 : 0);
    gtk_widget_set_parent(child, column == 1 ? record->pane_cell : record->main_cell);
    record->state.borrow_mut()->entries.push_back(
        InspectorEntry{pane->node, column, ObjectRef<GtkWidget>::retain(child)});
    // The column's size may not change through the new child, and the allocate hook skips a
    // repeated size, so the node's size is reported separately.
    post_inspector_size(host);
    return true;
}

bool detach_inspector_child(GtkWidget* host, GtkWidget* child) {
    std::shared_ptr<InspectorRecord> record = inspector_of(host);
    if (!record) return false;
    std::optional<InspectorEntry> entry;
    {
        auto state = record->state.borrow_mut();
        auto& entries = state->entries;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const InspectorEntry& e) { return e.child.get() == child; });
        // True says only that the host is an inspector; a child that is not listed needs no
        // further work.
        if (it == entries.end()) return true;
        // The moved entry keeps the child alive through `cell_remove_child` and drops its
        // reference on return, when the borrow is over.
        entry = std::move(*it);
        entries.erase(it);
    }
    cell_remove_child(entry->column == 1 ? record->pane_cell : record->main_cell, child);
    return true;
}

void set_inspector_pane(GtkWidget* host, bool shown) {
    std::shared_ptr<InspectorRecord> record = inspector_of(host);
    if (!record) return;
    // Stored before the visibility changes, so that a divider notification caused by hiding finds
    // the pane hidden and leaves the remembered width alone.
    record->state.borrow_mut()->pane_shown = shown;
    gtk_widget_set_visible(record->pane_cell, shown);
    if (shown) place_inspector_divider(*record, gtk_widget_get_width(record->outer_cell));
    post_inspector_size(host);
}

void report_size(GtkWidget* host) {
    std::shared_ptr<InspectorRecord> record = inspector_of(host);
    if (!record) return;
    const int width = gtk_widget_get_width(host);
    const int height = gtk_widget_get_height(host);
    if (width < 1 || height < 1) return;
    const int pane_cell_width = gtk_widget_get_width(record->pane_cell);
    std::vector<std::pair<uint64_t, uint8_t>> nodes;
    double pane_width = 0;
    bool shown = false;
    {
        auto state = record->state.borrow();
        shown = state->pane_shown;
        // A pane just shown may have no allocation yet; its remembered width stands in, as it does
        // for a hidden pane.
        pane_width = shown && pane_cell_width > 0 ? pane_cell_width : state->pane_width;
        for (const InspectorEntry& entry : state->entries)
            nodes.emplace_back(entry.node, entry.column);
    }
    // With the pane shown, a host of 1000 and a pane of 280 leave the main column 719, one pixel
    // going to the divider. With it hidden, the main column has the full 1000.
    const double main_width = shown ? std::max(0.0, width - (pane_width + 1)) : width;
    for (const auto& [node, column] : nodes) {
        emit_node_event(node, events::Resized{column == 1 ? pane_width : main_width,
                                              static_cast<double>(height)});
    }
}

void post_inspector_size(GtkWidget* host) {
    post_with(host, [](GtkWidget* h) { report_size(h); });
}

void forget_inspector_widget(GtkWidget* widget) {
    // The entry leaves its table under the borrow; its references go after.
    std::shared_ptr<InspectorRecord> inspector;
    {
        auto hosts = backend_state().split_hosts.borrow_mut();
        // Extracting an unknown widget gives an empty node, so forgetting a widget twice does
        // nothing.
        if (auto node = hosts->extract(widget)) inspector = std::move(node.mapped());
    }
}

}  // namespace qev_gtk
