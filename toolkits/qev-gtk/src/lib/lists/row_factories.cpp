// What the list and outline rows share: the style and marks a new view gets
// before it has rows, the list view a widget holds, and the reading of row
// keys and scroll offsets. List rows are list_rows.cpp, the deferred cut of
// a list's items item_cut.cpp, outline rows outline_rows.cpp.
#include "lib/lists/row_factories.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>

#include "lib/base/widget_helpers.hpp"
#include "lib/lists/row_records.hpp"

namespace qev_gtk {
namespace {

// Adds the style sheet to the default display once per process.
void install_style_once(bool& installed, const char* css) {
    if (installed) return;
    installed = true;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    add_display_style_sheet(display, css);
}

}  // namespace

GtkListView* list_view_in(GtkWidget* widget) {
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return nullptr;
    GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
    return child != nullptr && GTK_IS_LIST_VIEW(child) ? GTK_LIST_VIEW(child) : nullptr;
}

void prepare_list_view(GtkWidget* view, ListViewOptions options) {
    static bool list_style = false;
    static bool separators_style = false;
    install_style_once(list_style,
                       "listview.qev-list > row { padding-top: 0; padding-bottom: 0; }");
    gtk_widget_add_css_class(view, "qev-list");
    if (options.separators) {
        install_style_once(separators_style,
                           "listview.qev-separators > row { border-bottom: 1px solid "
                           "alpha(currentColor, 0.18); }");
        gtk_widget_add_css_class(view, "qev-separators");
    }
    if (options.multiple) g_object_set_data(G_OBJECT(view), kMultipleKey, GINT_TO_POINTER(1));
    if (options.reorderable && GTK_IS_LIST_VIEW(view)) {
        GtkListItemFactory* factory = gtk_list_view_get_factory(GTK_LIST_VIEW(view));
        if (factory != nullptr)
            g_object_set_data(G_OBJECT(factory), kReorderableKey, GINT_TO_POINTER(1));
    }
}

std::optional<uint64_t> parse_row_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

double reveal_offset(double upper, double page_size, uint32_t rows, uint32_t index) {
    if (rows == 0) return 0.0;
    const double bottom = std::max(0.0, upper - page_size);
    return std::min(upper / rows * index, bottom);
}

}  // namespace qev_gtk
