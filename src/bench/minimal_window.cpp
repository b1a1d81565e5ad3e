// The start-up baseline: the smallest libadwaita application with one
// window, at the program's default size. It writes "first frame" to
// standard output once the window's first frame is painted and quits, as the
// framework's main window does under QEV_EXIT_AFTER_FIRST_FRAME; with
// QEV_HOLD_AFTER_FIRST_FRAME set it stops itself after the line, as the
// framework's does, so that its memory can be read as it was at that frame.
#include <adwaita.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

void on_after_paint(GdkFrameClock* clock, gpointer application) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&on_after_paint),
                                         application);
    std::puts("first frame");
    std::fflush(stdout);
    if (std::getenv("QEV_HOLD_AFTER_FIRST_FRAME") != nullptr) ::raise(SIGSTOP);
    g_application_quit(G_APPLICATION(application));
}

void on_realize(GtkWidget* window, gpointer application) {
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(&on_after_paint),
                     application);
}

void on_activate(GtkApplication* application, gpointer) {
    GtkWidget* window = adw_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(content), adw_header_bar_new());
    gtk_box_append(GTK_BOX(content), gtk_label_new("Baseline"));
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content);
    g_signal_connect(window, "realize", G_CALLBACK(&on_realize), application);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    g_autoptr(AdwApplication) application =
        adw_application_new("dev.quorvane.qev.StartBaseline", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(&on_activate), nullptr);
    return g_application_run(G_APPLICATION(application), argc, argv);
}
