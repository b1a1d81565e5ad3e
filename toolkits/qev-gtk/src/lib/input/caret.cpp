// The text caret's blinking, kept on a timer (see caret.hpp).
#include "lib/input/caret.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "lib/base/widget_helpers.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {
namespace {

constexpr const char* kWindowKey = "qev-caret-blink";

// One toplevel window's caret: its focused text widget and the timer.
struct WindowCaret {
    WeakObjectRef<GtkWidget> target;
    // The object each handler is connected to: the target, or its buffer.
    std::vector<std::pair<WeakObjectRef<GObject>, gulong>> handlers;
    guint timer = 0;
    bool hidden = false;
    gint64 quiet_since = 0;
};

bool owns_caret(GtkWidget* widget) {
    if (widget == nullptr) return false;
    if (GTK_IS_TEXT(widget)) return gtk_editable_get_editable(GTK_EDITABLE(widget)) != FALSE;
    if (GTK_IS_TEXT_VIEW(widget))
        return gtk_text_view_get_editable(GTK_TEXT_VIEW(widget)) != FALSE &&
               gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(widget)) != FALSE;
    return false;
}

// A caret is drawn only with no selection.
bool has_selection(GtkWidget* widget) {
    if (GTK_IS_TEXT(widget))
        return gtk_editable_get_selection_bounds(GTK_EDITABLE(widget), nullptr, nullptr) != FALSE;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    return buffer != nullptr && gtk_text_buffer_get_has_selection(buffer) != FALSE;
}

void stop_timer(WindowCaret& caret) {
    if (caret.timer != 0) g_source_remove(std::exchange(caret.timer, 0));
}

void show_caret(WindowCaret& caret) {
    if (!caret.hidden) return;
    caret.hidden = false;
    if (const ObjectRef<GtkWidget> target = caret.target.lock())
        gtk_widget_remove_css_class(target.get(), kCaretHiddenClass);
}

gboolean on_blink(gpointer data) noexcept;

void arm(WindowCaret& caret) {
    const CaretBlinkTimes& settings = caret_blink_times();
    caret.timer =
        g_timeout_add(caret.hidden ? settings.hidden_ms : settings.shown_ms, &on_blink, &caret);
}

// Shows the caret and starts the cycle again. A selection stops the cycle
// until it changes (no caret is drawn beside one). The target's focus is
// judged at each turn of the cycle instead: a window's activation may reach
// its focus widget without a notification.
void restart(WindowCaret& caret) {
    stop_timer(caret);
    show_caret(caret);
    caret.quiet_since = g_get_monotonic_time();
    const ObjectRef<GtkWidget> target = caret.target.lock();
    if (!target || has_selection(target.get())) return;
    arm(caret);
}

gboolean on_blink(gpointer data) noexcept {
    ffi_guard_void([&] {
        auto& caret = *static_cast<WindowCaret*>(data);
        caret.timer = 0;
        const ObjectRef<GtkWidget> target = caret.target.lock();
        if (!target || has_selection(target.get())) {
            show_caret(caret);
            return;
        }
        if (!caret.hidden &&
            g_get_monotonic_time() - caret.quiet_since >= caret_blink_times().timeout_us)
            return;  // blinked long enough untouched: stays shown
        // Without the focus (its window inactive) the caret waits, shown.
        caret.hidden = !caret.hidden && gtk_widget_has_focus(target.get());
        if (caret.hidden)
            gtk_widget_add_css_class(target.get(), kCaretHiddenClass);
        else
            gtk_widget_remove_css_class(target.get(), kCaretHiddenClass);
        arm(caret);
    });
    return G_SOURCE_REMOVE;
}

void on_touched(gpointer data) noexcept {
    ffi_guard_void([&] { restart(*static_cast<WindowCaret*>(data)); });
}
void on_notify(GObject*, GParamSpec*, gpointer data) noexcept {
    on_touched(data);
}
void on_changed(GObject*, gpointer data) noexcept {
    on_touched(data);
}
void on_mark_set(GtkTextBuffer*, GtkTextIter*, GtkTextMark*, gpointer data) noexcept {
    on_touched(data);
}

void release_target(WindowCaret& caret) {
    stop_timer(caret);
    show_caret(caret);
    for (auto& [held, handler] : caret.handlers)
        if (const ObjectRef<GObject> object = held.lock();
            object && g_signal_handler_is_connected(object.get(), handler))
            g_signal_handler_disconnect(object.get(), handler);
    caret.handlers.clear();
    caret.target = WeakObjectRef<GtkWidget>();
}

void hook(WindowCaret& caret, gpointer object, const char* signal, GCallback callback) {
    caret.handlers.emplace_back(WeakObjectRef<GObject>(G_OBJECT(object)),
                                g_signal_connect(object, signal, callback, &caret));
}

void on_buffer_replaced(GObject*, GParamSpec*, gpointer data) noexcept;

void take_target(WindowCaret& caret, GtkWidget* target) {
    caret.target = WeakObjectRef<GtkWidget>(target);
    hook(caret, target, "notify::has-focus", G_CALLBACK(&on_notify));
    if (GTK_IS_TEXT(target)) {
        hook(caret, target, "changed", G_CALLBACK(&on_changed));
        hook(caret, target, "notify::cursor-position", G_CALLBACK(&on_notify));
        hook(caret, target, "notify::selection-bound", G_CALLBACK(&on_notify));
    } else {
        hook(caret, target, "notify::buffer", G_CALLBACK(&on_buffer_replaced));
        if (GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(target))) {
            hook(caret, buffer, "changed", G_CALLBACK(&on_changed));
            hook(caret, buffer, "mark-set", G_CALLBACK(&on_mark_set));
        }
    }
    restart(caret);
}

void on_buffer_replaced(GObject* view, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto& caret = *static_cast<WindowCaret*>(data);
        release_target(caret);
        take_target(caret, GTK_WIDGET(view));
    });
}

void follow_focus(WindowCaret& caret, GtkWindow* window) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    GtkWidget* target = owns_caret(focus) ? focus : nullptr;
    if (caret.target.lock().get() == target) return;
    release_target(caret);
    if (target != nullptr) take_target(caret, target);
}

void on_focus_widget(GObject* window, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] { follow_focus(*static_cast<WindowCaret*>(data), GTK_WINDOW(window)); });
}

void forget_window(gpointer data) noexcept {
    auto* caret = static_cast<WindowCaret*>(data);
    release_target(*caret);
    delete caret;
}

void follow_window(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), kWindowKey) != nullptr) return;
    auto* caret = new WindowCaret();
    g_object_set_data_full(G_OBJECT(window), kWindowKey, caret, &forget_window);
    g_signal_connect(window, "notify::focus-widget", G_CALLBACK(&on_focus_widget), caret);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(&on_notify), caret);
    follow_focus(*caret, window);
}

void follow_new_windows(GListModel* windows, guint position, guint, guint added,
                        gpointer) noexcept {
    ffi_guard_void([&] {
        for (guint i = position; i < position + added; ++i) {
            const auto window =
                ObjectRef<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(windows, i)));
            if (window && GTK_IS_WINDOW(window.get())) follow_window(GTK_WINDOW(window.get()));
        }
    });
}

}  // namespace

CaretBlinkTimes& caret_blink_times() {
    static CaretBlinkTimes times;
    return times;
}

bool caret_blinking(GtkWindow* window) {
    const auto* caret =
        static_cast<const WindowCaret*>(g_object_get_data(G_OBJECT(window), kWindowKey));
    return caret != nullptr && caret->timer != 0;
}

bool blink_carets_on_timer() {
    static const bool blinking = [] {
        GdkDisplay* display = gdk_display_get_default();
        GtkSettings* gtk_settings = gtk_settings_get_default();
        if (display == nullptr || gtk_settings == nullptr) return false;
        gboolean blinks = FALSE;
        gint blink_ms = 1200;
        gint timeout_s = 10;
        g_object_get(gtk_settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &blink_ms,
                     "gtk-cursor-blink-timeout", &timeout_s, nullptr);
        if (!blinks) return false;

        CaretBlinkTimes& times = caret_blink_times();
        const guint cycle = static_cast<guint>(std::max(blink_ms, 100));
        times.shown_ms = cycle * 2 / 3;
        times.hidden_ms = cycle - times.shown_ms;
        times.timeout_us = timeout_s >= INT_MAX / 2
                               ? G_MAXINT64
                               : static_cast<gint64>(std::max(timeout_s, 1)) * G_USEC_PER_SEC;
        g_object_set(gtk_settings, "gtk-cursor-blink", FALSE, nullptr);

        // The caret colours inherit, and a text view draws its caret in its
        // text node.
        add_display_style_sheet(display,
                                ".qev-caret-off, .qev-caret-off text { caret-color: transparent; "
                                "-gtk-secondary-caret-color: transparent; }");

        GListModel* windows = gtk_window_get_toplevels();
        g_signal_connect(windows, "items-changed", G_CALLBACK(&follow_new_windows), nullptr);
        follow_new_windows(windows, 0, 0, g_list_model_get_n_items(windows), nullptr);
        return true;
    }();
    return blinking;
}

}  // namespace qev_gtk
