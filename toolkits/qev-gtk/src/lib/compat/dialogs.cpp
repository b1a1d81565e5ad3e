/*
 * Builds alert dialogs and native file choosers from libadwaita and GTK calls, and turns a
 * chooser's response into one outcome for its caller. The alert functions all work on the widget
 * that alert_dialog_new returns; a response has to be added before its appearance is set.
 * file_dialog_show stores the finish callback in a FileAnswer tied to the "response" signal, and
 * on_file_response takes it out and runs it. The chooser lives on the reference it was created
 * with, which is given up in an idle callback after the answer.
 */
#include "dialogs.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"

namespace qev_gtk::compat {
namespace {

AdwMessageDialog* message_dialog(GtkWidget* dialog) {
    return ADW_MESSAGE_DIALOG(dialog);
}

// Null for a null widget, for one not yet in a window and for a root that is no window; the dialog
// then has no parent window.
GtkWindow* window_of(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    GtkRoot* root = gtk_widget_get_root(widget);
    return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// What a file chooser's response handler holds; freed with its closure.
struct FileAnswer {
    FileDialogFinish finish;
    // Stops a second response, which would adopt the chooser's single reference again and find the
    // callback already moved away.
    bool answered = false;
};

// Must run while the chooser is still alive. No file counts as Failed, while a file without a
// local path, such as one on some remote locations, is NoLocalPath.
FileDialogOutcome chosen_outcome(GtkFileChooser* chooser) {
    const auto file = ObjectRef<GFile>::adopt(gtk_file_chooser_get_file(chooser));
    if (!file) return file_dialog::Failed{};
    char* path = g_file_get_path(file.get());
    if (path == nullptr) return file_dialog::NoLocalPath{};
    // The string copies the path, so the GLib buffer can be freed right after.
    file_dialog::ChosenFile chosen{path};
    g_free(path);
    return chosen;
}

void on_file_response(GtkNativeDialog* dialog, int response, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* answer = static_cast<FileAnswer*>(data);
        if (answer->answered) return;
        // Set before the hide and the callback, so a response raised from within either is
        // ignored.
        answer->answered = true;
        // The reference the chooser kept on itself goes once this emission
        // is over; dropping it finalises the chooser and its window.
        post_idle([owned = ObjectRef<GObject>::adopt(G_OBJECT(dialog))] {});
        gtk_native_dialog_hide(dialog);
        // Any response other than accept, cancelling included, becomes Failed.
        FileDialogOutcome outcome = response == GTK_RESPONSE_ACCEPT
                                        ? chosen_outcome(GTK_FILE_CHOOSER(dialog))
                                        : FileDialogOutcome{file_dialog::Failed{}};
        // Moved to the stack so that the callable does not depend on the closure's data while it
        // runs.
        FileDialogFinish finish = std::move(answer->finish);
        if (finish) finish(std::move(outcome));
    });
}

}  // namespace

GtkWidget* alert_dialog_new(const std::string& heading, const std::optional<std::string>& body) {
    GtkWidget* dialog =
        adw_message_dialog_new(nullptr, heading.c_str(), body ? body->c_str() : nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

void alert_dialog_add_response(GtkWidget* dialog, const char* id, const std::string& label) {
    adw_message_dialog_add_response(message_dialog(dialog), id, label.c_str());
}

void alert_dialog_set_response_appearance(GtkWidget* dialog, const char* id,
                                          ResponseAppearance appearance) {
    AdwResponseAppearance adw = ADW_RESPONSE_DEFAULT;
    if (appearance == ResponseAppearance::Suggested) adw = ADW_RESPONSE_SUGGESTED;
    if (appearance == ResponseAppearance::Destructive) adw = ADW_RESPONSE_DESTRUCTIVE;
    adw_message_dialog_set_response_appearance(message_dialog(dialog), id, adw);
}

void alert_dialog_set_default_response(GtkWidget* dialog, const char* id) {
    adw_message_dialog_set_default_response(message_dialog(dialog), id);
}

void alert_dialog_set_close_response(GtkWidget* dialog, const char* id) {
    adw_message_dialog_set_close_response(message_dialog(dialog), id);
}

void alert_dialog_set_extra_child(GtkWidget* dialog, GtkWidget* child) {
    adw_message_dialog_set_extra_child(message_dialog(dialog), child);
}

void alert_dialog_present(GtkWidget* dialog, GtkWidget* parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), window_of(parent));
    gtk_window_present(GTK_WINDOW(dialog));
}

void alert_dialog_close(GtkWidget* dialog) {
    gtk_window_close(GTK_WINDOW(dialog));
}

GtkFileChooser* file_dialog_show(const FileDialogSetup& setup, GtkWidget* parent,
                                 FileDialogFinish finish) {
    const bool save = setup.mode == FileDialogMode::Save;
    // A full reference, released after the answer (on_file_response).
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        setup.title.c_str(), window_of(parent),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // GTK takes a suggested name only for a chooser in save mode.
    if (save) gtk_file_chooser_set_current_name(chooser, setup.initial_name.c_str());
    for (const qev_core::FileFilter& filter : setup.filters) {
        const auto made = ObjectRef<GtkFileFilter>::adopt(gtk_file_filter_new());
        gtk_file_filter_set_name(made.get(), filter.name.c_str());
        // Extensions are expected without the dot: "png" gives "*.png".
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(made.get(), fmt::format("*.{}", extension).c_str());
        gtk_file_chooser_add_filter(chooser, made.get());  // the chooser takes its own reference
    }
    connect_owned(native, "response", G_CALLBACK(&on_file_response),
                  new FileAnswer{std::move(finish)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return chooser;
}

}  // namespace qev_gtk::compat
