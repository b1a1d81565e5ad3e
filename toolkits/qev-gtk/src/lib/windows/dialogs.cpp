// Alerts, prompts and file choosers for the core's presentation requests,
// and their answers as modal-response events.
#include "lib/windows/dialogs.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "lib/compat/dialogs.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/modal_responses.hpp"
#include "qev/borrow_cell.hpp"
#include "qev/log.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/posting.hpp"

namespace qev_gtk {

// An open alert or prompt and whether it has answered. The dialog is held
// weakly: GTK holds it while it is open.
struct DialogCompletion {
    uint64_t request = 0;
    WeakObjectRef<GtkWidget> dialog;
    // Set once in run_completion and never cleared, so when a button press and a completion from
    // the core both reach the same dialog, the second finds it true and posts nothing.
    bool done = false;
};

namespace {

using Completion = std::shared_ptr<DialogCompletion>;

// Open alerts and prompts by request id. Borrows of this table end before an event is emitted,
// because handling the event may present or complete another dialog and come back here.
auto& pending_completions() {
    return backend_state().pending_completions;
}

// Open file choosers by request id; an entry lives from presentation until
// the chooser answers or the core completes the request, while the chooser
// holds itself.
auto& file_choosers() {
    return backend_state().file_choosers;
}

// Answers once. The entry and the close go before the event, so that a
// failure while the event is handled cannot leave a modal dialog open that
// no longer answers. The close waits for an idle turn: the answer may come
// from inside the dialog's own close request.
void run_completion(const Completion& completion, qev_core::PresentResponse response) {
    if (completion->done) return;
    completion->done = true;
    {
        auto table = pending_completions().borrow_mut();
        auto found = table->find(completion->request);
        // The entry goes only if it still belongs to this completion. If request 7 was presented
        // twice, the table holds the second dialog, and a late answer from the first must not
        // remove it.
        if (found != table->end() && found->second == completion) table->erase(found);
    }
    // The lambda shares the completion, so the weak dialog reference outlives both the table entry
    // and the handler's closure. A dialog already gone by the idle turn is skipped.
    post_idle([completion] {
        if (const ObjectRef<GtkWidget> dialog = completion->dialog.lock())
            compat::alert_dialog_close(dialog.get());
    });
    emit_node_event(
        qev_core::NodeId::first_root_target,
        qev_core::tree::events::ModalResponse{std::move(response), completion->request});
}

// What a dialog's "response" handler holds; freed with its closure.
struct ResponseHandler {
    Completion completion;
    // Null for an alert; on_response uses this to choose between prompt_response and
    // alert_response.
    GtkWidget* entry = nullptr;  // a prompt's entry, owned by the dialog
};

// Called from GTK's C code, so the body runs inside the guard: an exception must not unwind
// through C frames. A null id is read as an empty one.
void on_response(GtkWidget*, const char* id, gpointer data) noexcept {
    ffi_guard_void([&] {
        const auto* handler = static_cast<ResponseHandler*>(data);
        const std::string_view response_id = id != nullptr ? id : "";
        // The entry's text is copied into the response here, while the dialog still owns the
        // entry; nothing reads the entry once run_completion has queued the close.
        qev_core::PresentResponse response =
            handler->entry != nullptr
                ? prompt_response(response_id, gtk_editable_get_text(GTK_EDITABLE(handler->entry)))
                : alert_response(response_id);
        run_completion(handler->completion, std::move(response));
    });
}

// Shared last step of alerts and prompts. The handler and the table hold the same completion, so
// an answer from the dialog and one from complete_pending meet at the same done flag.
void present_dialog(const BackendRecord& record, uint64_t request, GtkWidget* dialog,
                    GtkWidget* entry) {
    auto completion = std::make_shared<DialogCompletion>(
        DialogCompletion{request, WeakObjectRef<GtkWidget>(dialog), false});
    // The handler is connected and the completion entered before the dialog is presented, so no
    // answer can arrive without a listener or a table entry.
    connect_owned(dialog, "response", G_CALLBACK(&on_response),
                  new ResponseHandler{completion, entry});
    (*pending_completions().borrow_mut())[request] = completion;
    compat::alert_dialog_present(dialog, dialog_parent(record));
}

// Each button's response id is its index in the request, which alert_response parses back. With
// three buttons, pressing the second answers "1" and gives ChosenButton{1}.
void present(const BackendRecord& record, uint64_t request, const qev_core::AlertRequest& alert) {
    GtkWidget* dialog = compat::alert_dialog_new(alert.heading, alert.body);
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        const qev_core::AlertButton& button = alert.buttons[i];
        const std::string id = std::to_string(i);
        compat::alert_dialog_add_response(dialog, id.c_str(), button.label);
        switch (button.role) {
            case qev_core::AlertButtonRole::Cancel:
                // Closing the alert without pressing a button then answers with this button's
                // index, so the core receives ChosenButton and not Dismissed. With several cancel
                // buttons the last one set applies.
                compat::alert_dialog_set_close_response(dialog, id.c_str());
                break;
            case qev_core::AlertButtonRole::Destructive:
                compat::alert_dialog_set_response_appearance(
                    dialog, id.c_str(), compat::ResponseAppearance::Destructive);
                break;
            default:  // the last default button is the dialog's default
                compat::alert_dialog_set_response_appearance(dialog, id.c_str(),
                                                             compat::ResponseAppearance::Suggested);
                compat::alert_dialog_set_default_response(dialog, id.c_str());
                break;
        }
    }
    present_dialog(record, request, dialog, nullptr);
}

// The ids "cancel" and "ok" are a contract with prompt_response, which takes the entry's text for
// "ok" alone. Renaming the confirm id here would turn each confirmation into Dismissed.
void present(const BackendRecord& record, uint64_t request, const qev_core::PromptRequest& prompt) {
    GtkWidget* dialog = compat::alert_dialog_new(prompt.heading, prompt.body);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), prompt.placeholder.c_str());
    gtk_editable_set_text(GTK_EDITABLE(entry), prompt.initial_text.c_str());
    // Enter in the entry activates the dialog's default response, set to "ok" below, so it
    // confirms like the button.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    compat::alert_dialog_set_extra_child(dialog, entry);
    compat::alert_dialog_add_response(dialog, "cancel", prompt.cancel_label);
    compat::alert_dialog_set_close_response(dialog, "cancel");
    compat::alert_dialog_add_response(dialog, "ok", prompt.confirm_label);
    compat::alert_dialog_set_response_appearance(dialog, "ok",
                                                 compat::ResponseAppearance::Suggested);
    compat::alert_dialog_set_default_response(dialog, "ok");
    present_dialog(record, request, dialog, entry);
}

void present_file_dialog(const BackendRecord& record, uint64_t request,
                         const compat::FileDialogSetup& setup) {
    // Marked pending before the chooser is shown, because file_dialog_result drops an outcome
    // whose id is not pending.
    add_pending_request(request);
    GtkFileChooser* chooser = compat::file_dialog_show(
        setup, dialog_parent(record), [request](FileDialogOutcome outcome) {
            // This borrow ends with the statement, so the table is free again when the result
            // posts its event. The callback captures the id alone and does not depend on the
            // record staying alive.
            file_choosers().borrow_mut()->erase(request);
            file_dialog_result(request, std::move(outcome));
        });
    file_choosers().borrow_mut()->insert_or_assign(request,
                                                   WeakObjectRef<GObject>(G_OBJECT(chooser)));
}

void present(const BackendRecord& record, uint64_t request, const qev_core::OpenFileRequest& open) {
    present_file_dialog(record, request,
                        {compat::FileDialogMode::Open, open.title, {}, open.filters});
}

void present(const BackendRecord& record, uint64_t request, const qev_core::SaveFileRequest& save) {
    present_file_dialog(
        record, request,
        {compat::FileDialogMode::Save, save.title, save.initial_name, save.filters});
}

}  // namespace

void present_alert(const BackendRecord& record, uint64_t request,
                   const qev_core::PresentRequest& present_request) {
    // The alternative held by the request selects the matching present overload; an alternative
    // without an overload fails to compile.
    std::visit([&](const auto& form) { present(record, request, form); }, present_request);
}

void present_alert(const BackendRecord& record, uint64_t request, const qev::AnyValue& value) {
    if (const auto* present_request = value.get_if<qev_core::PresentRequest>()) {
        present_alert(record, request, *present_request);
        return;
    }
    // One flag for the process: exchange returns the earlier value, so the first caller logs and
    // later ones stay silent.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        QEV_WARN("qev_gtk", "presentation {} carries no presentation request; nothing is shown",
                 request);
}

// The caller need not know what kind of dialog the id belongs to: all three tables are tried, and
// an id missing from one is no error there.
void complete_pending(uint64_t request) {
    Completion completion;
    {
        auto table = pending_completions().borrow_mut();
        auto found = table->find(request);
        if (found != table->end()) {
            // Moved out so that the borrow is over before run_completion, which borrows the same
            // table again and then finds no entry to erase.
            completion = std::move(found->second);
            table->erase(found);
        }
    }
    if (completion) run_completion(completion, qev_core::Dismissed{});
    drop_pending_request(request);
    // From here pending_dialog no longer reports the chooser, even if it is still on screen;
    // nothing here closes it.
    file_choosers().borrow_mut()->erase(request);
}

GtkWidget* dialog_parent(const BackendRecord& record) {
    for (const WindowEntry& entry : record.windows)
        if (entry.window && gtk_window_is_active(entry.window.get())) return entry.root.get();
    return record.main_root.get();
}

// The result is a borrowed pointer: the references taken by lock() are released on return. A
// caller that keeps the object longer must take its own reference.
GObject* pending_dialog(uint64_t request) {
    std::shared_ptr<DialogCompletion> completion;
    {
        auto table = pending_completions().borrow();
        auto found = table->find(request);
        if (found != table->end()) completion = found->second;
    }
    if (completion) return G_OBJECT(completion->dialog.lock().get());  // GTK holds it while open
    ObjectRef<GObject> chooser;
    {
        auto table = file_choosers().borrow();
        auto found = table->find(request);
        if (found != table->end()) chooser = found->second.lock();
    }
    return chooser.get();  // the chooser holds itself while it is shown
}

}  // namespace qev_gtk
