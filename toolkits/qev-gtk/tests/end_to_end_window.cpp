// End to end in a real window through the framework's public interface: the
// launch builds the application's pieces under the main window's root; the
// test drives the widgets through their GTK signals as a user would.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "qev_core/ambient/window_env.hpp"
#include "qev_core/launch/launch.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using qev_reactive::Signal;

// The signals start as empty handles and are filled in by build_app while the launch runs, so the
// test can reach the same state the widgets are bound to. They can be read from the test's steps
// inside the run, but no longer once the launch has returned.
struct App {
    Signal<int> counter;
    Signal<std::string> text;
    Signal<double> level;
};

// Has to run inside the launch's root builder: signals created there belong to the window's owner,
// which the test relies on when it later expects `level` to be gone. The App is taken by reference
// so that the handles outlive this call.
qev_pieces::Piece build_app(App& app) {
    app.counter = Signal<int>::create(0);
    app.text = Signal<std::string>::create("start");
    app.level = Signal<double>::create(0.25);
    using namespace qev_pieces;
    // The closures capture copies of the signal handle rather than the App. The label reads with
    // get(), so it is run again when the counter changes, while the button reads untracked because
    // it only needs the present value to add to. The label stands before the button on purpose of
    // order: a button has a label inside it too, and the search takes the first one it meets.
    return Container::column(
        8, {Label([counter = app.counter] { return "Count: " + std::to_string(counter.get()); }),
            Button("Add one").on_press(
                [counter = app.counter] { counter.set(counter.get_untracked() + 1); }),
            TextField(app.text).placeholder("Type here"), Slider(app.level, 0.0, 1.0)});
}

// The first widget of the type in the widget tree under `widget`, depth
// first, outside the header bar (whose title is a label too).
GtkWidget* find_widget(GtkWidget* widget, GType type) {
    // Derived types match as well, and the widget itself is tested before its children, so a
    // parent wins over anything nested in it.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (ADW_IS_HEADER_BAR(widget)) return nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_widget(child, type)) return found;
    return nullptr;
}

GtkWidget* content_of(GtkWindow* window) {
    return adw_application_window_get_content(ADW_APPLICATION_WINDOW(window));
}

// Runs at most 20 iterations without blocking. The bound matters because a source that is ready
// again each time, such as an animation, would otherwise keep the loop going; the price is that
// nothing which needs time to pass is waited for.
void settle() {
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

// Distinct colours in a capture of the window's content, through the
// content's paintable, rendered by the window's renderer.
int distinct_colours(GtkWindow* window) {
    GtkWidget* content = content_of(window);
    GdkPaintable* paintable = gtk_widget_paintable_new(content);
    const int w = gtk_widget_get_width(content), h = gtk_widget_get_height(content);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), w, h);
    // This call consumes the snapshot, so there is no unref for it. It gives null when nothing was
    // drawn, in which case the count stays 0 and a polling caller tries again.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    int colours = 0;
    if (node != nullptr) {
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
        graphene_rect_t viewport =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
        const int tw = gdk_texture_get_width(texture), th = gdk_texture_get_height(texture);
        // Four bytes a pixel with no row padding, matching the stride passed to the download: 480
        // by 400 takes 768000 bytes. The cast comes first so that the product is computed in
        // size_t rather than int.
        std::vector<guchar> pixels(static_cast<std::size_t>(tw) * th * 4);
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(tw) * 4);
        std::set<uint32_t> seen;
        // Stops at 64 distinct colours, since the caller only needs to know that there are more
        // than 2. The fourth byte of each pixel is left out of the key.
        for (std::size_t i = 0; i + 3 < pixels.size() && seen.size() < 64; i += 4)
            seen.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16);
        colours = static_cast<int>(seen.size());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return colours;
}

TEST(GtkEndToEnd, PiecesAndWidgetsStayInStep) {
    qev_gtk_test::set_test_display_environment();
    App app;
    // Filled in while the application runs and checked after the launch returns. The -1 defaults
    // tell a step that never ran from a real result, above all for the event count, whose expected
    // value is 0.
    struct Seen {
        std::string title;
        bool size_class_known = false;
        int did_launch_calls = 0;
        std::string label_before;
        std::string label_after_click;
        std::string text_after_typing;
        std::string entry_after_code_write;
        std::string text_after_code_write;
        int text_events_from_code_write = -1;
        double level_after_drag = -1;
        double slider_after_code_write = -1;
        int colours = 0;
    } seen;

    qev_gtk::ToolkitOptions options;
    // The process id keeps test processes running side by side from sharing an application id,
    // which would make the second one hand over to the first. The letter before it is needed
    // because an element of the id may not begin with a digit.
    options.application_id = "dev.quorvane.qev.test.e" + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow* window) {
        // The steps are posted so that they run from the main loop after this callback has
        // returned. `window` is a parameter of the callback and must be copied; the rest lives in
        // the test's frame, which stays in place until the launch returns.
        qev_gtk::post_main([&, window] {
            GtkWidget* content = content_of(window);
            GtkWidget* label = find_widget(content, GTK_TYPE_LABEL);
            GtkWidget* button = find_widget(content, GTK_TYPE_BUTTON);
            GtkWidget* entry = find_widget(content, GTK_TYPE_ENTRY);
            GtkWidget* slider = find_widget(content, GTK_TYPE_SCALE);
            ASSERT_NE(button, nullptr);
            ASSERT_NE(entry, nullptr);
            ASSERT_NE(slider, nullptr);
            ASSERT_NE(label, nullptr);
            qev_gtk_test::iterate_until([&] {
                return gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                       gtk_widget_get_width(button) > 0;
            });
            settle();
            seen.title = gtk_window_get_title(window);
            seen.size_class_known = qev_core::ambient::current_size_class().is_known();
            seen.label_before = gtk_label_get_text(GTK_LABEL(label));
            g_signal_emit_by_name(button, "clicked");
            settle();
            seen.label_after_click = gtk_label_get_text(GTK_LABEL(label));

            // Setting the text from the GTK side emits the entry's change signal, which stands in
            // for typing. It comes before the observer is installed, so this change is not counted
            // below.
            gtk_editable_set_text(GTK_EDITABLE(entry), "typed");
            settle();
            seen.text_after_typing = app.text.get_untracked();

            int events = 0;
            // Only the entry reports text changes; a scale reports a written
            // value like a user's, which its piece takes as no change.
            qev_core::tree::set_event_observer([&](uint64_t, const qev_core::tree::NodeEvent& e) {
                if (std::holds_alternative<qev_core::tree::events::TextChanged>(e)) ++events;
            });
            app.text.set("from code");
            app.level.set(0.5);
            settle();
            // Removed before the slider is moved and before `events` goes out of scope, since the
            // observer refers to that local.
            qev_core::tree::set_event_observer(std::nullopt);
            seen.text_events_from_code_write = events;
            seen.entry_after_code_write = gtk_editable_get_text(GTK_EDITABLE(entry));
            seen.text_after_code_write = app.text.get_untracked();
            seen.slider_after_code_write = gtk_range_get_value(GTK_RANGE(slider));

            // The value must differ from the 0.5 written above, because a range emits no change
            // signal for an equal value.
            gtk_range_set_value(GTK_RANGE(slider), 0.75);
            settle();
            seen.level_after_drag = app.level.get_untracked();
            // The content has a picture once the frame clock has painted it.
            qev_gtk_test::iterate_until([&] {
                seen.colours = distinct_colours(window);
                return seen.colours > 2;
            });
            // Ends the main loop so that the launch returns; everything read from live widgets or
            // signals has to be stored by now.
            g_application_quit(g_application_get_default());
        });
    };

    qev_core::lifecycle::on_lifecycle(qev_core::lifecycle::LifecyclePhase::DidLaunch,
                                      [&] { ++seen.did_launch_calls; });
    qev_core::LaunchSettings settings;
    settings.window_width = 480;
    settings.window_height = 400;
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings),
                    [&](qev_core::NodeId root) { build_app(app).build(root); });
    // The DidLaunch handler holds this frame's `seen`: later launches in this
    // process must not reach it.
    qev_core::lifecycle::detail::reset_for_tests();

    EXPECT_EQ(seen.title, "Qev");  // the launch's default title
    EXPECT_EQ(seen.did_launch_calls, 1);
    EXPECT_TRUE(seen.size_class_known);
    EXPECT_EQ(seen.label_before, "Count: 0");
    EXPECT_EQ(seen.label_after_click, "Count: 1");
    EXPECT_EQ(seen.text_after_typing, "typed");
    EXPECT_EQ(seen.entry_after_code_write, "from code");
    EXPECT_EQ(seen.text_after_code_write, "from code");
    EXPECT_DOUBLE_EQ(seen.slider_after_code_write, 0.5);
    // The window's signals belong to its owner, which goes when the run ends.
    EXPECT_FALSE(app.level.try_with([](double v) { return v; }).has_value());
    EXPECT_EQ(seen.text_events_from_code_write, 0);  // the entry's write is not input
    EXPECT_DOUBLE_EQ(seen.level_after_drag, 0.75);
    EXPECT_GT(seen.colours, 2);  // not blank
}

}  // namespace

namespace {

TEST(GtkEndToEnd, ClosingTheMainWindowClosesPreferencesAndTerminatesOnce) {
    qev_gtk_test::set_test_display_environment();
    qev_core::lifecycle::detail::reset_for_tests();
    const char* saved_link = std::getenv("QEV_DEEPLINK");
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // below.
    const std::optional<std::string> saved =
        saved_link ? std::optional<std::string>(saved_link) : std::nullopt;
    setenv("QEV_DEEPLINK", "nowhere", 1);
    qev_test::LogCapture capture;
    int terminations = 0;
    int terminations_after_preferences_closed = -1;
    int preferences_height = -1;
    std::size_t windows_while_open = 0;
    bool preferences_presented_once = false;

    qev_gtk::ToolkitOptions options;
    options.application_id = "dev.quorvane.qev.test.close" + std::to_string(getpid());
    options.did_open_main_window = [&](GtkWindow* window) {
        // Holds a reference for as long as the posted closure exists, so the window pointer stays
        // valid through the nested loop iterations and the close at the end.
        auto held = qev_gtk::ObjectRef<GtkWindow>::retain(window);
        qev_gtk::post_main([&, held] {
            qev_core::windows::register_preferences(
                [](qev_core::NodeId root) { qev_pieces::Label("Settings body").build(root); });
            qev_core::windows::open_preferences();
            // The second call must present the existing window: both GTK's list and the core's are
            // expected to hold 2 windows, not 3.
            qev_core::windows::open_preferences();
            GtkApplication* application = gtk_window_get_application(held.get());
            windows_while_open = g_list_length(gtk_application_get_windows(application));
            preferences_presented_once = qev_core::windows::open_windows().size() == 2;

            // The preferences window's own close button closes only it.
            for (GList* l = gtk_application_get_windows(application); l != nullptr; l = l->next) {
                if (GTK_WINDOW(l->data) == held.get()) continue;
                int width = 0;
                // Read before the close, while the window still has its size; the width is only
                // there to fill the argument.
                gtk_window_get_default_size(GTK_WINDOW(l->data), &width, &preferences_height);
                gtk_window_close(GTK_WINDOW(l->data));
            }
            qev_gtk_test::iterate_until([] {
                return qev_core::windows::find_window(qev_core::windows::kPreferencesName)
                    .is_none();
            });
            // Sampled while the main window is still open, so that a termination caused by closing
            // preferences shows up apart from the final one.
            terminations_after_preferences_closed = terminations;
            // Opened again so that closing the main window has another window to take with it.
            // Nothing here quits the application: the launch returns because the main window
            // closes.
            qev_core::windows::open_preferences();
            gtk_window_close(held.get());  // what the main window's close button does
        });
    };
    qev_core::lifecycle::on_lifecycle(qev_core::lifecycle::LifecyclePhase::WillTerminate,
                                      [&] { ++terminations; });
    qev_core::LaunchSettings settings;
    settings.toolkit_options = qev::AnyValue::of(std::move(options));
    qev_gtk::launch(std::move(settings),
                    [](qev_core::NodeId root) { qev_pieces::Label("Main").build(root); });

    // A variable that was absent is unset rather than set to an empty string, so later tests see
    // the environment as it was.
    if (saved) {
        setenv("QEV_DEEPLINK", saved->c_str(), 1);
    } else {
        unsetenv("QEV_DEEPLINK");
    }
    EXPECT_EQ(windows_while_open, 2u);
    EXPECT_TRUE(preferences_presented_once);
    EXPECT_EQ(terminations_after_preferences_closed, 0);
    // One label's height under the header bar, not the 640 it may take.
    EXPECT_GT(preferences_height, 0);
    EXPECT_LT(preferences_height, 300);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(qev_core::windows::open_windows(), std::vector<qev_core::NodeId>{});
    // The whole list is compared, so any further message captured for qev_core fails the test too.
    EXPECT_EQ(capture.messages("qev_core"),
              std::vector<std::string>{"launch deep link nowhere did not match a route"});
    qev_core::windows::detail::reset_for_tests();
}

}  // namespace
