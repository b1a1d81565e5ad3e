// Stand-ins for the alert dialog and the file dialog, which libadwaita 1.2
// and GTK 4.8 lack (see toolbar_view.hpp for the directory's purpose).
//
// The alert is an AdwMessageDialog: a window of its own, modal and
// transient for the parent's window, that emits "response" with the id of
// the chosen response (its close response when it is closed). The file
// dialog is a GtkFileChooserNative whose answer is handed to a finish
// callback once, as the newer dialog's asynchronous finish would be.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev_core/present_request.hpp"

namespace qev_gtk {

// What a file dialog answers.
namespace file_dialog {
struct ChosenFile {
    std::string path;  // the file's local path, in the file system's bytes
};
struct NoLocalPath {};
struct Failed {};  // dismissed, or the dialog failed
}  // namespace file_dialog
using FileDialogOutcome =
    std::variant<file_dialog::ChosenFile, file_dialog::NoLocalPath, file_dialog::Failed>;

}  // namespace qev_gtk

namespace qev_gtk::compat {

enum class ResponseAppearance : uint8_t { Default = 0, Suggested = 1, Destructive = 2 };

// A new alert dialog, not yet shown; no body when `body` is none. It is a
// toplevel window: GTK holds it until it is destroyed.
GtkWidget* alert_dialog_new(const std::string& heading, const std::optional<std::string>& body);
void alert_dialog_add_response(GtkWidget* dialog, const char* id, const std::string& label);
void alert_dialog_set_response_appearance(GtkWidget* dialog, const char* id,
                                          ResponseAppearance appearance);
void alert_dialog_set_default_response(GtkWidget* dialog, const char* id);
// The response the dialog gives when it is closed (Escape, the window
// manager) instead of answered.
void alert_dialog_set_close_response(GtkWidget* dialog, const char* id);
void alert_dialog_set_extra_child(GtkWidget* dialog, GtkWidget* child);
// Shows the dialog modal over the window of `parent`, or on its own when
// `parent` is null or not inside a window.
void alert_dialog_present(GtkWidget* dialog, GtkWidget* parent);
// Closes the dialog; closing gives its close response once more, which a
// dialog that already answered ignores.
void alert_dialog_close(GtkWidget* dialog);

enum class FileDialogMode : uint8_t { Open = 0, Save = 1 };

struct FileDialogSetup {
    FileDialogMode mode = FileDialogMode::Open;
    std::string title;
    std::string initial_name;  // save only
    std::vector<qev_core::FileFilter> filters;
};

// Runs once with the dialog's outcome: the chosen file's path, no path when
// the chosen file has none, or Failed when the dialog was cancelled, closed
// or failed.
using FileDialogFinish = std::move_only_function<void(FileDialogOutcome)>;

// Shows a modal file chooser over the window of `parent` (none: on its
// own): one GtkFileFilter per filter, in order, with the pattern "*.ext"
// per extension; no filters when the list is empty. The chooser keeps
// itself alive until it answers and runs `finish` inside the FFI guard.
// Answers the chooser, borrowed, valid until it answered.
GtkFileChooser* file_dialog_show(const FileDialogSetup& setup, GtkWidget* parent,
                                 FileDialogFinish finish);

}  // namespace qev_gtk::compat
