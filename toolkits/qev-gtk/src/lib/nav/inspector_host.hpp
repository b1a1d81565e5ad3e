// The inspector host: the widget that holds a main column and a side pane.
//
// An inspector host (`PieceKind::Inspector`) is a two-column split of the main
// column and a side pane; its children are `PieceKind::InspectorPane` widgets
// placed by their registered side. Its record sits in `split_hosts`; pane
// registrations are kept beside their widgets (renderer_support.hpp) and go with
// them. Every placed node learns its column's size through node event 21,
// posted from idle tasks or allocate hooks, never inside a native-tree
// operation.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/borrow_cell.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {

// The inspector's columns: 0 main, 1 pane.
struct InspectorEntry {
    uint64_t node = 0;
    uint8_t column = 0;
    ObjectRef<GtkWidget> child;
};

struct InspectorState {
    std::vector<InspectorEntry> entries;
    double pane_width = 280.0;
    bool pane_at_end = true;
    bool pane_shown = false;
};

// An inspector pane's registration: its node and side (0 main, 1 pane,
// another value: chosen by the attach index).
struct InspectorPane {
    uint64_t node = 0;
    uint8_t side = 0;
};

struct InspectorRecord {
    GtkWidget* outer_cell = nullptr;
    GtkWidget* paned = nullptr;
    GtkWidget* main_cell = nullptr;
    GtkWidget* pane_cell = nullptr;
    qev::BorrowCell<InspectorState> state{"an inspector record"};
};

// Creation of `PieceKind::Inspector` (other props: pane 280 wide, hidden, at
// the end).
GtkWidget* build_inspector_host(qev::AnyRef props, uint64_t node);

// An inspector pane's registration, made when the pane is created; a later
// one replaces an earlier one of the same widget.
void register_inspector_pane(GtkWidget* pane, uint64_t node, uint8_t side);

std::shared_ptr<InspectorRecord> inspector_of(GtkWidget* widget);

// Puts a child into an inspector host's column; false when the widget is
// none. A child without a pane registration is a programming error.
bool attach_inspector_child(GtkWidget* host, GtkWidget* child, uint64_t index);
bool detach_inspector_child(GtkWidget* host, GtkWidget* child);

// Shows or hides an inspector's pane, giving it back its remembered width
// when shown; nothing for a widget that is no inspector.
void set_inspector_pane(GtkWidget* host, bool shown);

// Posts node event 21 to every node placed in an inspector's columns.
void report_size(GtkWidget* host);
// Posts `report_size` as an idle task.
void post_inspector_size(GtkWidget* host);

// Forgets the widget as an inspector host (its release).
void forget_inspector_widget(GtkWidget* widget);

}  // namespace qev_gtk
