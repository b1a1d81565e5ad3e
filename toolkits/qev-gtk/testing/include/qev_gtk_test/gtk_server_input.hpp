// Pointer and key input for GUI tests, delivered by the X server through its
// test extension as it delivers a real mouse's and keyboard's. Such input
// reaches whatever window is under the pointer or has the focus, so the tests
// that use it run on a display of their own and skip themselves elsewhere.
//
// Include it after every other header: Xlib's macros would clash with names
// in them.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string_view>

#include "qev_gtk_test/gtk_test_support.hpp"

// Xlib's macros (None, Bool, Status…) would break the headers above, so
// these come last and stay in this order.
// clang-format off
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
// clang-format on

namespace qev_gtk_test {

class ServerInput {
  public:
    // Whether this process has the display to itself (QEV_TEST_OWN_DISPLAY=1,
    // set by the CTest entries that start an X server per run).
    static bool on_own_display() {
        const char* own = std::getenv("QEV_TEST_OWN_DISPLAY");
        return own != nullptr && std::string_view(own) == "1";
    }
    static constexpr const char* skip_reason =
        "drives the X server's input: runs on a display of its own "
        "(QEV_TEST_OWN_DISPLAY=1, the .own_display CTest entries)";

    // Gives the window the keyboard focus; true once GTK has it active.
    static bool focus(GtkWidget* window) {
        XSetInputFocus(display(window), xid(window), RevertToParent, CurrentTime);
        XSync(display(window), False);
        return iterate_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; });
    }

    // Asks the X server to resize the window, as a desktop does when the user
    // drags its edge; the window then keeps to its own minimum size.
    static void resize(GtkWidget* window, int width, int height) {
        XResizeWindow(display(window), xid(window), static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        XSync(display(window), False);
    }

    // A press and release of the first button over the middle of `widget`.
    void click(GtkWidget* widget) const {
        ::Display* d = point_at(widget);
        if (d == nullptr) return;
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
    }

    // `steps` turns of the wheel over the middle of `widget`: down when
    // positive, up when negative.
    void scroll(GtkWidget* widget, int steps) const {
        ::Display* d = point_at(widget);
        if (d == nullptr) return;
        const unsigned button = steps > 0 ? 5 : 4;
        for (int i = 0; i < std::abs(steps); ++i) {
            XTestFakeButtonEvent(d, button, True, CurrentTime);
            XTestFakeButtonEvent(d, button, False, CurrentTime);
        }
        XFlush(d);
    }

    // Presses the keys in order and releases them in reverse.
    void chord(GtkWidget* window, std::span<const KeySym> keys) const {
        ::Display* d = display(window);
        for (KeySym k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, CurrentTime);
        XFlush(d);
    }
    void chord(GtkWidget* window, std::initializer_list<KeySym> keys) const {
        chord(window, std::span<const KeySym>(keys.begin(), keys.size()));
    }

  private:
    // Moves the pointer over the middle of `widget`, once it has a size; the
    // display, or null (a failure is recorded) when it never gets one.
    static ::Display* point_at(GtkWidget* widget) {
        GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(widget));
        if (!iterate_until([&] {
                return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0 &&
                       gtk_widget_get_height(widget) > 0;
            })) {
            ADD_FAILURE() << G_OBJECT_TYPE_NAME(widget) << " has no size";
            return nullptr;
        }
        double x = 0, y = 0, surface_x = 0, surface_y = 0;
        if (!gtk_widget_translate_coordinates(widget, window, gtk_widget_get_width(widget) / 2.0,
                                              gtk_widget_get_height(widget) / 2.0, &x, &y)) {
            ADD_FAILURE() << G_OBJECT_TYPE_NAME(widget) << " is not in its window";
            return nullptr;
        }
        gtk_native_get_surface_transform(GTK_NATIVE(window), &surface_x, &surface_y);
        ::Display* d = display(window);
        int root_x = 0, root_y = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, xid(window), DefaultRootWindow(d), static_cast<int>(x + surface_x),
                              static_cast<int>(y + surface_y), &root_x, &root_y, &child);
        XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime);
        return d;
    }
    static ::Display* display(GtkWidget* window) {
        return gdk_x11_display_get_xdisplay(gtk_widget_get_display(window));
    }
    static ::Window xid(GtkWidget* window) {
        return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    }
};

}  // namespace qev_gtk_test
