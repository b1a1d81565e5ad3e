// The header-bar toolbar: a window's toolbar items as widgets packed into
// its header bar, replaced as a whole by each new list, their state changed
// in place by updates, and their input reported as node events to the first
// root (clicked buttons as menu actions, toggles, segments and search text
// as toolbar actions with the item's action id).
//
// The backend's own state changes never come back as events: toggles and
// segments are changed while the toolbar's suppress flag is set, and a
// search text set by the core first becomes the toolbar's last search text,
// which the entry's handler does not report again.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/base/signals.hpp"
#include "qev/any_value.hpp"
#include "qev_core/toolbar/toolbar_item.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {

// What the widgets of one installed toolbar share. The handlers hold the
// flag and the text cell, so the widgets of a replaced toolbar, while still
// alive, read their own cells.
struct ToolbarContext {
    SuppressFlag suppress = make_suppress_flag();
    std::shared_ptr<std::string> last_search_text = std::make_shared<std::string>();
    // Item id → the item's widget (held by the toolbar's widget list).
    std::unordered_map<std::string, GtkWidget*> ids;
};

// Builds the widget of one item, connects its handler (when the item has an
// action id) and enters it in the context's id map under a non-empty id (a
// later item with the same id replaces the earlier one).
ObjectRef<GtkWidget> toolbar_items(ToolbarContext& context,
                                   const qev_core::toolbar::NativeToolbarItem& item);

// Replaces the toolbar of the window that is the widget's root: the previous
// items leave the header bar at once (their references are dropped at idle),
// then the items placed at the start are packed from the left in list order
// and the others at the end, keeping their list order from left to right.
// An empty list leaves the window without toolbar. Does nothing when the
// widget's root is not a window with a header bar.
void install_toolbar(GtkWidget* widget,
                     const std::vector<qev_core::toolbar::NativeToolbarItem>& items);
// The same for the core's type-erased list; any other value is ignored.
void install_toolbar(GtkWidget* widget, const qev::AnyValue& items);

// Changes the state of the named item of the widget's window's toolbar. An
// unknown id, or a widget of another type than the update expects, is
// ignored.
void update_toolbar_state(GtkWidget* widget, const qev_core::toolbar::ToolbarUpdate& update);
void update_toolbar_state(GtkWidget* widget, const qev::AnyValue& update);

// A page title in the header bar of a window: in the toolbar's row, between
// its leading and trailing items, while the window has a toolbar (the row is
// the header bar's title widget then), else as the header bar's own title
// widget. A title shown before the toolbar is installed, replaced or removed
// moves with it. Showing a title already shown, or hiding one not shown,
// does nothing.
void show_header_title(GtkWidget* header, GtkWidget* title);
void hide_header_title(GtkWidget* header, GtkWidget* title);
// The same for a widget at the start of a header bar (a navigation view's
// back button): at the start of the toolbar's row while there is one, else
// packed at the header bar's start; it follows the toolbar as a title does.
void show_at_header_start(GtkWidget* header, GtkWidget* widget);
void hide_from_header_start(GtkWidget* header, GtkWidget* widget);

// The item widgets of the widget's window's toolbar in the order they were
// built, and the widget registered under an id (null when none).
std::vector<GtkWidget*> toolbar_widgets(GtkWidget* widget);
GtkWidget* toolbar_item_widget(GtkWidget* widget, std::string_view id);

}  // namespace qev_gtk
