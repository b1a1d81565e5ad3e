// The deferred cut of GTK's items.
//
// GTK takes down the row widget of every item a splice removes, inside the
// splice: a search that narrows three hundred rows to a few dozen spends
// more on that than on the rows it shows. When the items past the new rows
// are all out of view, nothing the next frame shows depends on them, so they
// go after that frame, at idle priority. Meanwhile they are not rows: no row
// is built for them (`rows_shown` leaves them out), and row edits that arrive
// meanwhile give way to a full refresh.
#include <gtk/gtk.h>

#include <utility>

#include "lib/lists/list_record.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"

namespace qev_gtk {
namespace {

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

}  // namespace

void forget_cut(ListRecord& record) {
    const ObjectRef<GdkFrameClock> clock = record.cut_clock.lock();
    const gulong handler = std::exchange(record.cut_handler, 0);
    record.cut_clock = WeakObjectRef<GdkFrameClock>();
    if (clock && handler != 0 && g_signal_handler_is_connected(clock.get(), handler))
        g_signal_handler_disconnect(clock.get(), handler);
}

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

}  // namespace qev_gtk
