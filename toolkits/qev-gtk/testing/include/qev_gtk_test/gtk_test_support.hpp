// Helpers of the GUI tests: GTK start-up once per process and main-loop
// iteration towards a condition, with a deadline.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qev/panic.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk_test/backend_seams.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_gtk_test {

// The display settings of the GUI tests; the CI sets the first three too.
// The cairo renderer needs no GL: probing it loads and unloads a driver whose
// allocations LeakSanitizer cannot attribute. GTK picks the accessibility
// backend once, for the first widget of the process, so every test process
// takes the test contexts that record what widgets expose, whatever runs first.
inline void set_test_display_environment() {
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    g_setenv("GDK_BACKEND", "x11", FALSE);
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    g_setenv("GTK_A11Y", "test", TRUE);
    g_setenv("GDK_DEBUG", "gl-disable", TRUE);
}

inline void init_gtk() {
    static const bool ready = [] {
        set_test_display_environment();
        gtk_init();
        return true;
    }();
    (void)ready;
}

// Iterates the default main context until `done` answers true or the
// deadline passes; answers `done()`.
inline bool iterate_until(const std::function<bool()>& done,
                          std::chrono::milliseconds deadline = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

// Runs what is ready on the default main context (idle tasks, work posted
// by a destruction, pending events) until nothing more is, or until the
// deadline passes. Timers that are not yet due are left for later.
inline void run_pending(std::chrono::milliseconds deadline = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
}

// Lets the frame clock of the widget's window run `frames` frames (each lays
// the window out and paints it); the widget must be mapped. False when they
// do not come within the deadline.
inline bool await_frames(GtkWidget* widget, int frames = 2) {
    int seen = 0;
    const guint tick = gtk_widget_add_tick_callback(
        widget,
        +[](GtkWidget*, GdkFrameClock*, gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return G_SOURCE_CONTINUE;
        },
        &seen, nullptr);
    const bool came = iterate_until([&] { return seen >= frames; });
    gtk_widget_remove_tick_callback(widget, tick);
    run_pending();
    return came;
}

// Installs the backend's event sink for a test: each event posted to
// `node` is kept in `events` (another target fails the test); with
// `fail_next` set, the next event makes the sink fail instead, as a failing
// handler body would.
struct EventRecorder {
    std::vector<qev_core::tree::NodeEvent> events;
    bool fail_next = false;

    void install(uint64_t node) {
        set_event_sink([this, node](uint64_t target, qev_core::tree::NodeEvent e) {
            if (fail_next) {
                fail_next = false;
                qev::panic("sink failed");
            }
            EXPECT_EQ(target, node);
            events.push_back(std::move(e));
        });
    }
};

// The resets the guard has run in this process: the test binary registers
// the counter as the guard's reset hook before any test runs (a process keeps
// its first registration), so tests compare the count before and after.
inline int ffi_reset_count = 0;
inline void count_ffi_reset() noexcept {
    ++ffi_reset_count;
}

// A widget of a fixed minimum size.
inline GtkWidget* sized_box(int width, int height) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(box, width, height);
    return box;
}

// The red, green and blue bytes of the first pixel of an image's texture;
// empty when the image shows no texture.
inline std::vector<int> first_pixel(GtkWidget* image) {
    GdkPaintable* paintable = gtk_image_get_paintable(GTK_IMAGE(image));
    if (paintable == nullptr || !GDK_IS_TEXTURE(paintable)) return {};
    GdkTexture* texture = GDK_TEXTURE(paintable);
    std::vector<guchar> bytes(static_cast<std::size_t>(gdk_texture_get_width(texture)) *
                              gdk_texture_get_height(texture) * 4);
    gdk_texture_download(texture, bytes.data(),
                         static_cast<gsize>(gdk_texture_get_width(texture)) * 4);
    // Downloads are premultiplied B, G, R, A in memory order.
    return {bytes[2], bytes[1], bytes[0]};
}

// Navigation node props in a given initial mode (2 and 3 give the view
// switcher, 0 the split, others the navigation view).
inline qev_spec::NavNodeProps nav_props(uint8_t mode) {
    qev_spec::NavNodeProps props;
    props.initial_mode = static_cast<qev_spec::LayoutMode>(mode);
    return props;
}

// Props of the split form with an optional content column.
inline qev_spec::NavNodeProps split_props(std::optional<double> content_width, bool visible) {
    qev_spec::NavNodeProps props = nav_props(0);
    props.content_width = content_width;
    props.content_visible = visible ? 1 : 0;
    return props;
}

}  // namespace qev_gtk_test
