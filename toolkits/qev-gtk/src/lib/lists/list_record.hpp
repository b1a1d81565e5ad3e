// A list's row record, shared by its factory, its refreshes and the deferred
// cut of its items (item_cut.cpp), with the reads of which rows are shown
// and which are in and near the view.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "lib/base/signals.hpp"
#include "lib/lists/row_records.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {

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

using ListHandle = std::shared_ptr<ListRecord>;

// The row records kept beside the list widgets.
ObjectStates<ListHandle>& list_records();

// The position of the row each bound cell shows.
ObjectStates<uint64_t>& row_positions();

// The count, at most the largest `guint`.
guint clamp_count(uint64_t count);

// The items that are rows: GTK's, less those a cut still waits to remove.
guint rows_shown(const ListRecord& record);

// The positions of the rows in and near the view once the list holds `rows`
// rows (GTK scrolls a list that got shorter than its scroll offset back up);
// none when every bound row is built (rows measured one by one).
struct Span {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    bool contains(uint64_t position) const { return position >= first && position <= last; }
};
std::optional<Span> rows_in_view(ListRecord& record, guint rows);

// The deferred cut (item_cut.cpp). Cuts GTK's items to the list's first
// `rows` of its `items` now, or after the next painted frame when none of
// the items cut is in or near the view.
void cut_items(const ListHandle& record, guint rows, guint items);
// Drops a cut that waits for its frame.
void forget_cut(ListRecord& record);

}  // namespace qev_gtk
