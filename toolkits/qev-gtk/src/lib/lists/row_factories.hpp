// The bridge between the core's row models and GTK's list views: the row
// models a list or outline widget is given, GTK's models kept in step with
// them, and the item factories that realise and recycle row cells.
//
// A list's GTK model is a string list of n empty strings (a row is known by
// its position); an outline's is a tree list model over a string list of the
// row keys in decimal. Every visible row is a positioned `QevCell` that the
// core's row driver builds the row's nodes under. Lists are list_rows.cpp
// (the deferred cut of their items item_cut.cpp), outlines outline_rows.cpp.
//
// Invariants
// 1. Installing a row model replaces the widget's model and posts one full
//    refresh at idle priority; a refresh never runs inside the native-tree
//    operation or the GTK list callback that asked for it.
// 2. The factories hold the widget's shared row record, never the widget;
//    each handler copies the model out before it calls into the core.
// 3. A widget that is not a list or outline built by this backend drops the
//    model without effect.
// 4. Once the core has given a list's selected rows, the list shows them after
//    every refresh and row edit; the backend's own selection changes are made
//    under the list's suppress flag and never reported back.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "lib/base/signals.hpp"
#include "qev_core/list/row_model.hpp"

namespace qev_gtk {

struct ListViewOptions {
    bool reorderable = false;  // rows get a drag source offering their position
    bool separators = false;
    bool multiple = false;  // an outline whose rows can be selected together
};

// Gives a new list or outline view its style classes (installing their style
// sheets once per process) and, for a reorderable list, marks its factory so
// that each row cell gets a move drag source. Call before the view has rows.
void prepare_list_view(GtkWidget* view, ListViewOptions options);

// The list row being dragged, from the drag's start to its end.
struct DraggedRow {
    GtkWidget* list_view = nullptr;  // identity only; not retained
    uint64_t position = 0;
};
std::optional<DraggedRow> dragged_row();

// The position a list row cell was last bound to; none for other widgets.
std::optional<uint64_t> row_position_of(GtkWidget* cell);

// Installs a list's row model on its widget (the scrolled window holding
// the list view) and posts the row refresh.
void set_list_rows(GtkWidget* widget, std::shared_ptr<const qev_core::ListModelWrapper> wrapper);

// Gives a new outline widget (the scrolled window holding its list view) its
// row menus: a secondary click or a long press on a row asks the row model
// for the row's menu and shows it at the press point.
void install_tree_row_menus(GtkWidget* widget);

// Installs an outline's row model on its widget and posts the row refresh.
// The refresh lists the top-level keys; a row whose model says it has
// children opens onto their keys, and rows in the expanded set are opened,
// nested ones included.
void set_tree_rows(GtkWidget* widget, std::shared_ptr<const qev_core::OutlineModelWrapper> wrapper);

// The flag a new list's selection handler reads (set while the backend shows
// the selection the core gives, so that it is not reported back); null for
// widgets that are not lists. Makes the list's record on first use.
SuppressFlag list_selection_suppress_flag(GtkWidget* widget);

// Posts the list's row refresh again (a reload); nothing for other widgets.
void request_list_refresh(GtkWidget* widget);

// The number of rows the list's GTK model holds now; 0 for other widgets.
uint32_t list_row_count(GtkWidget* widget);

// The row model installed on a list widget; none before the core installs
// one and for other widgets. Copied out: call it with no borrow held.
std::shared_ptr<qev_core::ListRowModel> list_row_model(GtkWidget* widget);

// A row key written as decimal text: digits with an optional leading "+".
std::optional<uint64_t> parse_row_id(std::string_view text);

// The vertical scroll offset that brings row `index` of `rows` equal-height
// rows into view: min(upper / rows * index, max(0, upper - page_size)).
double reveal_offset(double upper, double page_size, uint32_t rows, uint32_t index);

// Scrolls the outline so that the row with this key comes into view; nothing
// moves when no row has that key.
void reveal_tree_row(GtkWidget* widget, uint64_t key);

}  // namespace qev_gtk
