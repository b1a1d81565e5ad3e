// Edit commands forwarded to the focused text widget.
#include "lib/input/edit_commands.hpp"

#include <gtk/gtk.h>

#include <array>
#include <optional>
#include <utility>

#include "qev/shared_fn.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {
namespace {

// The widget actions GTK's text widgets (text fields, text views and
// selectable labels) install for each command.
constexpr std::array<const char*, 4> kCommandActions = {"clipboard.cut", "clipboard.copy",
                                                        "clipboard.paste", "selection.select-all"};

GtkWidget* focus_of(GtkWindow* window) {
    return window != nullptr ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
}

// The focused widget of the active toplevel, else of the first toplevel that
// has one (a window may have the focus but not be reported active where no
// window manager runs).
GtkWidget* focused_widget() {
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWidget* fallback = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        const auto window = ObjectRef<GtkWindow>::adopt(
            static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
        GtkWidget* focus = focus_of(window.get());
        const bool active = gtk_window_is_active(window.get()) != FALSE;
        if (focus == nullptr) continue;
        if (active) return focus;
        if (fallback == nullptr) fallback = focus;
    }
    return fallback;
}

// The hook installed by this file, to tell it from another one.
std::optional<qev::SharedFn<void(uint8_t)>>& installed_hook() {
    static thread_local std::optional<qev::SharedFn<void(uint8_t)>> hook;
    return hook;
}

}  // namespace

bool forward_edit_command(uint8_t command) {
    if (command >= kCommandActions.size()) return false;
    GtkWidget* focus = focused_widget();
    if (focus == nullptr) return false;
    return gtk_widget_activate_action(focus, kCommandActions[command], nullptr) != FALSE;
}

void install_edit_command_forwarding() {
    qev::SharedFn<void(uint8_t)> hook([](uint8_t command) { forward_edit_command(command); });
    installed_hook() = hook;
    *qev_core::core_state().edit_command_hook.borrow_mut() = std::move(hook);
}

void remove_edit_command_forwarding() {
    std::optional<qev::SharedFn<void(uint8_t)>> mine = std::exchange(installed_hook(), {});
    if (!mine) return;
    std::optional<qev::SharedFn<void(uint8_t)>> removed;
    {
        auto hook = qev_core::core_state().edit_command_hook.borrow_mut();
        if (*hook && (*hook)->same_as(*mine)) removed = std::exchange(*hook, std::nullopt);
    }
}

}  // namespace qev_gtk
