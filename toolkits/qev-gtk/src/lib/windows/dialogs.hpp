// Modal dialogs for the core's presentation requests: alerts, text prompts
// and file choosers, each answering once with a modal-response event (28)
// to the first root under its request id.
//
// Terms: a pending completion is an open alert or prompt that has not
// answered yet (`pending_completions`, request id → completion); a pending
// request is a file chooser's id still awaiting its answer
// (modal_responses.hpp).
// Invariants:
//  1. An alert or prompt answers at most once: its own response, or the
//     core's completion (`complete_pending`), whichever comes first; later
//     responses of the same dialog are dropped.
//  2. A file chooser answers only while its id is pending; completing it
//     from the core forgets the id, so its later answer posts nothing.
//  3. The tables hold no GObject references: an open dialog is held by
//     GTK (alerts are toplevel windows, file choosers hold themselves until
//     they answer), so nothing here needs an ordered teardown.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "qev/any_value.hpp"
#include "qev_core/present_request.hpp"
#include "qev_gtk/backend_record.hpp"

namespace qev_gtk {

// Presents the dialog of the request over the dialog parent. An alert or
// prompt is entered in the pending completions under the id, replacing one
// entered before under it; a file chooser's id is entered in the pending
// requests.
void present_alert(const BackendRecord& record, uint64_t request,
                   const qev_core::PresentRequest& present);
// The toolkit's entry: a value that holds no `PresentRequest` shows nothing
// (the first such value of the process is logged at warn level).
void present_alert(const BackendRecord& record, uint64_t request, const qev::AnyValue& value);

// The request was answered elsewhere: an open alert or prompt for it answers
// dismissed (one modal-response event, which the core ignores) and closes; a
// file chooser still open for it then delivers nothing.
void complete_pending(uint64_t request);

// The root widget a dialog is shown over: that of the first listed window
// that is active, else the main window's root, else none.
GtkWidget* dialog_parent(const BackendRecord& record);

// The dialog presented for a request still awaiting its answer: the alert
// window, or the file chooser. Null when there is none.
GObject* pending_dialog(uint64_t request);

}  // namespace qev_gtk
