// The toolkit run against a real libadwaita application under Xvfb: the
// start-up order, the main window's widget tree and content size, the size
// classes, further windows, quitting and the bundled-font warnings.
#include <adwaita.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_gtk/launch.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using qev_core::tree::NativeTree;
using qev_gtk::ObjectRef;

// What one run saw; filled by the doubles of the launch services.
struct Observed {
    // The service doubles append to this in the order the run calls them, so comparing the whole
    // vector checks order, count and arguments at once.
    std::vector<std::string> calls;
    // The -1 values here and below cannot come from a successful run, so a callback that never ran
    // shows up as a failed comparison instead of a plausible zero.
    qev_core::Size root_size{-1, -1};
    std::vector<std::string> widget_tree;
    bool root_is_main_root = false;
    int windows_after_second_activation = -1;
};

std::string type_name(GtkWidget* w) {
    return G_OBJECT_TYPE_NAME(w);
}

// Flattens the top of the widget tree into one string per widget: the window, its content, then
// each direct child of the content with a leading space. Only cells also show their overflow, fill
// state and direct children, as in " QevCell hidden filling > GtkFixed"; anything deeper is left
// out.
std::vector<std::string> describe_main_window(GtkWindow* window) {
    std::vector<std::string> out;
    GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(window));
    out.push_back(type_name(GTK_WIDGET(window)));
    // A window without content yields a single entry, which also keeps the null pointer away from
    // the child walk below.
    if (content == nullptr) return out;
    out.push_back(type_name(content));
    for (GtkWidget* c = gtk_widget_get_first_child(content); c;
         c = gtk_widget_get_next_sibling(c)) {
        std::string line = fmt::format(" {}", type_name(c));
        if (qev_gtk::is_cell(c)) {
            line += gtk_widget_get_overflow(c) == GTK_OVERFLOW_HIDDEN ? " hidden" : " visible";
            line += qev_gtk::cell_fills(c) ? " filling" : " positioned";
            for (GtkWidget* g = gtk_widget_get_first_child(c); g;
                 g = gtk_widget_get_next_sibling(g))
                line += " > " + type_name(g);
        }
        out.push_back(line);
    }
    return out;
}

// Needs an installed tree with at least one root, because it takes front() unchecked. The tree is
// gone once the run returns, so call this from inside the run and keep the copied size.
qev_core::Size first_root_size() {
    return qev_core::tree::with_tree([](NativeTree& t) {
        return qev_core::Size{t.roots().front().width, t.roots().front().height};
    });
}

// Services that record what the run asked of the core; `opened` runs once
// the main window exists.
qev_gtk::LaunchServices recording_services(Observed& seen, std::function<void(GtkWindow*)> opened) {
    // The doubles hold `seen` by reference, so the caller's Observed must outlive the run, while
    // `opened` is copied into its closure.
    qev_gtk::LaunchServices s;
    // GApplication treats equal ids on one session bus as one application, and a second process
    // would hand its activation to the first. The process id keeps test processes running side by
    // side apart.
    s.application_id = "dev.quorvane.qev.test.p" + std::to_string(getpid());
    s.adopt_native_window = [&seen](const qev_gtk::LaunchRecord& r) {
        // A missing window name is written as "-". The start-up test passes no name yet expects
        // the title in that place, so the run must fill the name in before it calls this service.
        seen.calls.push_back(fmt::format("adopt {} {} {}x{}", r.title, r.window_name.value_or("-"),
                                         static_cast<int>(r.width), static_cast<int>(r.height)));
    };
    s.deliver_lifecycle = [&seen](qev_core::lifecycle::LifecyclePhase phase) {
        seen.calls.push_back(fmt::format("phase {}", static_cast<int>(phase)));
    };
    s.set_size_class = [&seen](qev_core::NodeId, qev_core::ambient::SizeClass c) {
        seen.calls.push_back(fmt::format("size class w{} h{}", c.width, c.height));
    };
    s.register_root_handler = [&seen](qev_core::NodeId) { seen.calls.push_back("root handler"); };
    s.register_main_window = [&seen](qev_core::NodeId, qev_reactive::OwnerKey) {
        seen.calls.push_back("main window");
    };
    s.build_root = [&seen](qev_core::NodeId) { seen.calls.push_back("build root"); };
    s.open_launch_deep_link = [&seen] { seen.calls.push_back("deep link"); };
    s.did_open_main_window = [&seen, opened](GtkWindow* window) {
        // The run's application answers `default_application` even when an
        // application of an earlier test of the process is still alive.
        g_application_set_default(G_APPLICATION(gtk_window_get_application(window)));
        // Size and widget tree are captured before `opened` runs, so whatever a test does to the
        // window there cannot change these two records.
        seen.root_size = first_root_size();
        seen.widget_tree = describe_main_window(window);
        if (opened) opened(window);
    };
    return s;
}

// Names the current run's application only from the `opened` callback onwards, since
// did_open_main_window sets the default just before calling it.
GtkApplication* default_application() {
    return GTK_APPLICATION(g_application_get_default());
}

// Posts the quit instead of calling it, so that a caller inside did_open_main_window returns first
// and the run finishes its start-up before the application ends.
void quit_soon() {
    qev_gtk::post_main([] { g_application_quit(g_application_get_default()); });
}

TEST(GtkRun, StartUpOrderWidgetTreeAndRootSize) {
    qev_gtk_test::set_test_display_environment();
    // Clears the variable for this test, since a QEV_WINDOW value from the surrounding shell could
    // replace the 1100x700 launch size that the expectations rest on.
    qev_test::ScopedEnv no_window("QEV_WINDOW", nullptr);
    Observed seen;
    auto record = std::make_shared<qev_gtk::BackendRecord>();
    qev_gtk::LaunchRecord launch{"Qev Lirra", std::nullopt, 1100, 700};
    qev_gtk::run(record, launch, recording_services(seen, [&](GtkWindow* window) {
                     // Compares addresses: the tree's native view of the first root has to be the
                     // very widget held in the record. It is checked during the run because both
                     // the tree and main_root are gone afterwards.
                     seen.root_is_main_root = qev_core::tree::with_tree([](NativeTree& t) {
                                                  return t.native_view_of(t.first_root())->get();
                                              }) == static_cast<void*>(record->main_root.get());
                     (void)window;
                     // A second activation opens no second window.
                     qev_gtk::post_main([&] {
                         // The windows are counted in a further posted task, so a window opened
                         // from work that the activation itself queued ahead of it would still be
                         // counted.
                         g_application_activate(g_application_get_default());
                         qev_gtk::post_main([&] {
                             seen.windows_after_second_activation = static_cast<int>(
                                 g_list_length(gtk_application_get_windows(default_application())));
                             quit_soon();
                         });
                     });
                 }));
    // Phase 0 comes before the root is built and phase 1 after it, with the size class already
    // delivered when build_root runs. An extra, missing or swapped call fails the comparison.
    EXPECT_EQ(seen.calls,
              (std::vector<std::string>{"adopt Qev Lirra Qev Lirra 1100x700", "phase 0",
                                        "size class w2 h1", "root handler", "main window",
                                        "build root", "phase 1", "deep link"}));
    // The root gets the content area, not the window: 700 less the 47 assumed for the header bar
    // leaves 653, and the width stays 1100.
    EXPECT_EQ(seen.root_size, (qev_core::Size{1100, 653}));
    EXPECT_TRUE(seen.root_is_main_root);
    EXPECT_EQ(seen.widget_tree,
              (std::vector<std::string>{"AdwApplicationWindow", "GtkBox", " AdwHeaderBar",
                                        " QevCell hidden filling > GtkFixed"}));
    EXPECT_EQ(seen.windows_after_second_activation, 1);
    // The run released what it held.
    EXPECT_FALSE(record->application);
    EXPECT_FALSE(record->main_root);
    EXPECT_FALSE(qev_core::tree::tree_installed());
}

// Each case starts a complete run, so the loop also relies on one process being able to run the
// toolkit several times in a row.
TEST(GtkRun, WindowVariableAndShortLaunchHeights) {
    qev_gtk_test::set_test_display_environment();
    struct Case {
        const char* window;  // QEV_WINDOW, or none
        double launch_height;
        qev_core::Size root;
        const char* size_class;
    };
    // Spaces around the numbers are accepted, so " 800 x 600 " replaces the launch size and gives
    // 600 - 47 = 553. A capital X is not accepted, so the launch size stays and gives 700 - 47 =
    // 653. A launch height of 30 would give -17 and is held at 0, which also moves the height
    // class to h0.
    const Case cases[] = {
        {" 800 x 600 ", 700, {800, 553}, "size class w1 h1"},
        {"800X600", 700, {1100, 653}, "size class w2 h1"},
        {nullptr, 30, {1100, 0}, "size class w2 h0"},
    };
    for (const Case& c : cases) {
        // Scoped to one iteration, so the value of one case does not carry over into the next.
        qev_test::ScopedEnv window("QEV_WINDOW", c.window);
        qev_test::LogCapture capture;
        Observed seen;
        auto record = std::make_shared<qev_gtk::BackendRecord>();
        qev_gtk::run(record, qev_gtk::LaunchRecord{"T", std::nullopt, 1100, c.launch_height},
                     recording_services(seen, [](GtkWindow*) { quit_soon(); }));
        EXPECT_EQ(seen.root_size, c.root) << (c.window ? c.window : "-");
        EXPECT_NE(std::find(seen.calls.begin(), seen.calls.end(), c.size_class), seen.calls.end())
            << c.size_class;
        // Holds for the rejected "800X600" as well: falling back to the launch size logs nothing
        // under qev_gtk.
        EXPECT_TRUE(capture.messages("qev_gtk").empty());
    }
}

// Uses one shared counter for two checks: its value tells whether a dropped task ran, and its
// reference count tells whether the task's closure was destroyed.
TEST(GtkRun, QueuedTasksAreDroppedWhenTheApplicationQuits) {
    qev_gtk_test::set_test_display_environment();
    Observed seen;
    auto ran = std::make_shared<int>(0);
    std::weak_ptr<int> watch = ran;
    qev_gtk::run(std::make_shared<qev_gtk::BackendRecord>(), qev_gtk::LaunchRecord{},
                 recording_services(seen, [ran](GtkWindow*) {
                     qev_gtk::post_main([ran] {
                         // The three tasks are queued and the quit is requested within the same
                         // task, so none of them has had a turn when the application is told to
                         // stop. Each holds its own copy of `ran`.
                         for (int i = 0; i < 3; ++i) qev_gtk::post_main([ran] { ++*ran; });
                         g_application_quit(g_application_get_default());
                     });
                 }));
    EXPECT_EQ(*ran, 0);
    // Gives up the test's own reference. The weak pointer can then expire only if the services'
    // closure and the three unrun tasks have released their copies too.
    ran.reset();
    EXPECT_TRUE(watch.expired());  // released, not leaked
}

TEST(GtkRun, TerminationSignalsQuitTheRunAndTheDefaultActionComesBackAfterIt) {
    qev_gtk_test::set_test_display_environment();
    // The second pass also shows that a new run takes over signal handling again after the first
    // one gave it back.
    for (const int signal : {SIGTERM, SIGINT}) {
        Observed seen;
        qev_gtk::run(std::make_shared<qev_gtk::BackendRecord>(), qev_gtk::LaunchRecord{},
                     recording_services(seen, [signal](GtkWindow*) {
                         // Raised from a posted task, so the signal arrives while the main loop is
                         // running and not during start-up.
                         qev_gtk::post_main([signal] { ::raise(signal); });
                     }));
        // Without the watch the signal would have ended this process.
        struct sigaction now {};
        // With a null new action, sigaction only reads the current one, so the check itself does
        // not alter the handling.
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

TEST(GtkRun, FurtherWindowPostsCloseRequestAndClosingTheMainWindowEndsTheRun) {
    qev_gtk_test::set_test_display_environment();
    Observed seen;
    std::vector<std::string> events;
    qev_core::NodeId further{};
    GtkWindow* main_window = nullptr;
    std::string titles;
    auto record = std::make_shared<qev_gtk::BackendRecord>();
    qev_gtk::run(record, qev_gtk::LaunchRecord{"Main", std::nullopt, 600, 400},
                 recording_services(seen, [&](GtkWindow* window) {
                     main_window = window;
                     further = qev_core::tree::with_tree([](NativeTree& t) {
                         qev_core::windows::WindowSpec d{.title = "Further", .size = {300, 200}};
                         return t.open_window(qev::AnyValue::of(d), 300, 200, false).node;
                     });
                     // Tells the windows apart by comparing the event's target with the packed
                     // node id. If the main window or "Stays" sent the event at variant index 38,
                     // "38 other" would appear and fail the expectation.
                     qev_core::tree::set_event_observer([&](uint64_t target,
                                                            const qev_core::tree::NodeEvent& e) {
                         if (e.index() == 38)
                             events.push_back(target == further.pack() ? "38 further" : "38 other");
                     });
                     qev_gtk::post_main([&] {
                         // The record lists further windows only; the main window is open at this
                         // point and is not counted.
                         ASSERT_EQ(record->windows.size(), 1u);
                         GtkWindow* w = record->windows.front().window.get();
                         qev_core::tree::with_tree([&](NativeTree& t) {
                             // Titles are set by root node, and the first root stands for the main
                             // window. Both are read back in the same task, so the change has to
                             // reach GTK at once, without waiting for a later turn.
                             t.set_window_title(further, "Renamed");
                             t.set_window_title(t.first_root(), "Main renamed");
                         });
                         titles = std::string(gtk_window_get_title(w)) + "|" +
                                  gtk_window_get_title(main_window);
                         // A second further window stays open while the main one closes.
                         qev_core::tree::with_tree([](NativeTree& t) {
                             t.open_window(qev::AnyValue::of(qev_core::windows::WindowSpec{
                                               .title = "Stays", .size = {200, 100}}),
                                           200, 100, false);
                         });
                         gtk_window_close(w);  // what the close button does
                         // Nothing here calls quit. The run returns because the main window
                         // closes, even though "Stays" is still open, so a regression would show
                         // as a run that does not end.
                         qev_gtk::post_main([&] { gtk_window_close(main_window); });
                     });
                 }));
    // The observer refers to `events` and `further` on this stack frame, so it has to be removed
    // before the test returns.
    qev_core::tree::set_event_observer(std::nullopt);
    EXPECT_EQ(events, (std::vector<std::string>{"38 further"}));
    EXPECT_EQ(titles, "Renamed|Main renamed");
}

TEST(GtkRun, RefusedFontFilesAreReported) {
    qev_gtk_test::set_test_display_environment();
    qev_test::LogCapture capture;
    Observed seen;
    qev_gtk::LaunchServices services = recording_services(seen, [](GtkWindow*) { quit_soon(); });
    // The explicit length 3 keeps the embedded NUL in the second name; without it the string would
    // end after "a". The expected log holds only the missing file, so the name with the NUL
    // produces no warning.
    services.bundled_font_files = [] {
        return std::vector<std::string>{"/nonexistent/qev-font.ttf", std::string("a\0b", 3)};
    };
    qev_gtk::run(std::make_shared<qev_gtk::BackendRecord>(), qev_gtk::LaunchRecord{},
                 std::move(services));
    EXPECT_EQ(
        capture.messages("qev_gtk"),
        (std::vector<std::string>{"could not register bundled font /nonexistent/qev-font.ttf"}));
}

TEST(GtkRun, MainWindowSizeChangesReachTheRootAndTheFillers) {
    qev_gtk_test::set_test_display_environment();
    Observed seen;
    std::vector<std::string> events;
    double header_height = -1;
    int filler_width = -1, filler_height = -1;
    ObjectRef<GtkWidget> filler;
    qev_gtk::run(
        std::make_shared<qev_gtk::BackendRecord>(),
        qev_gtk::LaunchRecord{"M", std::nullopt, 600, 400},
        recording_services(seen, [&](GtkWindow* window) {
            // Sinking the floating reference makes the test an owner of the label, which has no
            // parent to hold it.
            filler = ObjectRef<GtkWidget>::sink(gtk_label_new("filler"));
            // Registers the label as a filler for node 77, the number that later appears as the
            // target of its resize report.
            qev_gtk::backend_state().window_fillers.borrow_mut()->push_back(
                qev_gtk::WindowFiller{filler, 77});
            qev_core::tree::set_event_observer(
                [&](uint64_t target, const qev_core::tree::NodeEvent& e) {
                    if (const auto* r = std::get_if<qev_core::tree::events::WindowResized>(&e))
                        events.push_back(fmt::format("26 {:x} {}x{}", target, r->width, r->height));
                    if (const auto* r = std::get_if<qev_core::tree::events::Resized>(&e))
                        events.push_back(fmt::format("21 {} {}x{}", target, r->width, r->height));
                });
            qev_gtk::post_main([&, window] {
                // Can be 0 when the header has not been allocated yet; the expectations below then
                // use the assumed 47.
                header_height = gtk_widget_get_height(
                    qev_gtk::toolbar_record(qev_core::tree::with_tree([](NativeTree& t) {
                        return qev_gtk::as_widget(*t.native_view_of(t.first_root()));
                    })));
                // Drops reports from the initial layout, so the count of four below covers only
                // the resize that follows.
                events.clear();
                gtk_window_set_default_size(window, 900, 500);
                // Read in the same task as the resize, so the new size must reach the filler
                // directly from the property change, not through a later layout pass.
                gtk_widget_get_size_request(filler.get(), &filler_width, &filler_height);
                qev_core::tree::set_event_observer(std::nullopt);
                quit_soon();
            });
        }));
    const double header = header_height > 0 ? header_height : 47;
    // With a header of 47 this gives "900x453". The first two events still carry the old height,
    // because the width is reported before the height changes; only the last two show the final
    // size.
    const std::string content = fmt::format("900x{}", 500 - header);
    // One report per changed property: the width first, then the height.
    ASSERT_EQ(events.size(), 4u);
    // The target with all 64 bits set addresses the window as a whole and no single node, while
    // the filler's report goes to its own number.
    EXPECT_EQ(events[2], "26 ffffffffffffffff " + content);
    EXPECT_EQ(events[3], "21 77 " + content);
    EXPECT_EQ(filler_width, 900);
    EXPECT_EQ(filler_height, static_cast<int>(500 - header));
}

TEST(GtkRun, RemovingAFurtherWindowsRootDestroysTheWindow) {
    qev_gtk_test::set_test_display_environment();
    Observed seen;
    auto record = std::make_shared<qev_gtk::BackendRecord>();
    std::vector<std::string> torn_down;
    // Starts at 9 so that a callback that never ran cannot pass for the expected empty list.
    std::size_t listed_before = 0, listed_after = 9;
    bool destroyed = false;
    uint64_t further_root = 0;
    std::vector<uint64_t> forgotten;
    qev_gtk::LaunchServices services = recording_services(seen, [&](GtkWindow*) {
        // The hook reads the title, so it must be called while the window is still intact, before
        // its destruction.
        qev_gtk::add_window_teardown_hook(
            [&](GtkWindow* w) { torn_down.push_back(gtk_window_get_title(w)); });
        // The last argument asks for a fixed size, which is why the resizable check below expects
        // false; the earlier further windows pass false here.
        qev_core::NodeId further = qev_core::tree::with_tree([](NativeTree& t) {
            return t
                .open_window(qev::AnyValue::of(qev_core::windows::WindowSpec{.title = "Further",
                                                                             .size = {300, 200}}),
                             300, 200, true)
                .node;
        });
        further_root = further.pack();
        listed_before = record->windows.size();
        GtkWindow* window = record->windows.front().window.get();
        EXPECT_FALSE(gtk_window_get_resizable(window));  // fixed size
        // A weak reference does not keep the window alive and calls back when the object is
        // disposed, so `destroyed` turns true only if the remaining owners really let go.
        g_object_weak_ref(
            G_OBJECT(window), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
            &destroyed);
        // The list is counted straight after this call, so removal plus flush must take the window
        // out of the record without waiting for another turn of the main loop.
        qev_core::tree::with_tree([&](NativeTree& t) {
            t.remove_root(further);
            t.flush();
        });
        listed_after = record->windows.size();
        quit_soon();
    });
    services.forget_window_root = [&](qev_core::NodeId root) { forgotten.push_back(root.pack()); };
    qev_gtk::run(record, qev_gtk::LaunchRecord{}, std::move(services));
    // Exactly one root is expected: the further window's. The main window's root does not pass
    // through this service, even when the run ends.
    EXPECT_EQ(forgotten, (std::vector<uint64_t>{further_root}));  // its window state goes too
    EXPECT_EQ(listed_before, 1u);
    EXPECT_EQ(listed_after, 0u);
    EXPECT_EQ(torn_down, (std::vector<std::string>{"Further"}));
    EXPECT_TRUE(destroyed);
}

TEST(GtkRun, ApplicationActivityIsReportedOnlyOnChange) {
    qev_gtk_test::set_test_display_environment();
    Observed seen;
    std::vector<int> phases;
    qev_gtk::run(std::make_shared<qev_gtk::BackendRecord>(), qev_gtk::LaunchRecord{},
                 recording_services(seen, [&](GtkWindow* window) {
                     qev_core::tree::set_event_observer(
                         [&](uint64_t target, const qev_core::tree::NodeEvent& e) {
                             // Only reports addressed to the whole application, the target with
                             // all bits set, are kept. Phase 7 is left out so that it cannot
                             // disturb the comparison of neighbouring entries.
                             if (const auto* l = std::get_if<qev_core::tree::events::Lifecycle>(&e))
                                 if (target == ~uint64_t{0} && l->phase != 7)
                                     phases.push_back(l->phase);
                         });
                     qev_gtk::post_main([&, window] {
                         qev_gtk_test::iterate_until(
                             [&] { return gtk_window_is_active(window) != 0; },
                             std::chrono::milliseconds(1500));
                         // The wait above may also end by timing out, so the state is asked again
                         // instead of assumed.
                         const bool active = gtk_window_is_active(window) != 0;
                         // The posted check of the activation has run once it reported.
                         qev_gtk_test::iterate_until([&] { return !phases.empty(); },
                                                     std::chrono::milliseconds(2000));
                         // Further checks without a change report nothing.
                         qev_gtk::app_activity_check(default_application());
                         // Called twice with the activity unchanged; a check that reported
                         // regardless would append equal neighbours, which the loop at the end
                         // catches.
                         qev_gtk::app_activity_check(default_application());
                         // Removed before the -1 marker is added, so no late event can land behind
                         // it and hide it from the back() test.
                         qev_core::tree::set_event_observer(std::nullopt);
                         // No focus on this display, or another test's window took it
                         // meanwhile (the suite's windows share one display).
                         if (!active || gtk_window_is_active(window) == 0) phases.push_back(-1);
                         quit_soon();
                     });
                 }));
    if (!phases.empty() && phases.back() == -1) GTEST_SKIP() << "the display gives no window focus";
    // DidBecomeActive first; another test's window on the shared display may
    // take the focus and give it back meanwhile, but a report never repeats
    // the previous one.
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), 2);
    // A sequence such as 2, 3, 2 passes because each entry differs from the one before, while 2, 2
    // fails at i = 1.
    for (size_t i = 1; i < phases.size(); ++i) EXPECT_NE(phases[i], phases[i - 1]) << i;
}

// A run without a service it needs stops before it starts anything, and
// names the slot.
TEST(GtkRun, MissingRequiredServiceStopsTheRunBeforeItStarts) {
    using Slot = std::function<void(qev_gtk::LaunchServices&)>;
    // Pairs each slot with a function that empties it. The name must match the slot's spelling
    // exactly, since it is put into the expected panic text.
    const std::pair<const char*, Slot> cases[] = {
        {"adopt_native_window", [](auto& s) { s.adopt_native_window = {}; }},
        {"deliver_lifecycle", [](auto& s) { s.deliver_lifecycle = {}; }},
        {"set_size_class", [](auto& s) { s.set_size_class = {}; }},
        {"register_root_handler", [](auto& s) { s.register_root_handler = {}; }},
        {"register_main_window", [](auto& s) { s.register_main_window = {}; }},
        {"build_root", [](auto& s) { s.build_root = {}; }},
    };
    for (const auto& [name, clear] : cases) {
        SCOPED_TRACE(name);
        Observed seen;
        qev_gtk::LaunchServices services =
            recording_services(seen, [](GtkWindow*) { quit_soon(); });
        clear(services);
        // Stays in place when nothing is thrown, which makes the failure output say so.
        std::string message = "(no panic)";
        try {
            qev_gtk::run(std::make_shared<qev_gtk::BackendRecord>(), qev_gtk::LaunchRecord{},
                         std::move(services));
        } catch (const qev::Panic& p) {
            message = p.what();
        }
        EXPECT_EQ(message, fmt::format("qev_gtk::run: the launch services have no `{}`, which "
                                       "the run needs",
                                       name));
        // The streamed front() is evaluated only when the expectation fails, and then the vector
        // has an entry, so it is not called on an empty one.
        EXPECT_TRUE(seen.calls.empty()) << seen.calls.front();
    }
}

TEST(GtkWindows, ContentSizeTakesTheAssumedHeaderWhileUnallocated) {
    qev_gtk_test::init_gtk();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    GtkWidget* header = gtk_label_new("header");
    // The label is not placed in a window, so no parent takes its floating reference; the test
    // owns it and releases it at the end.
    g_object_ref_sink(header);
    struct Case {
        int height;
        double content;
    };
    // The window is never shown, so the size comes from the default size and the header counts as
    // 47: 600 gives 553, and 30 would give -17 but is held at 0.
    for (Case c : {Case{600, 553}, Case{30, 0}}) {
        gtk_window_set_default_size(window, 800, c.height);
        EXPECT_EQ(qev_gtk::window_content_size(window, header), (qev_core::Size{800, c.content}));
    }
    g_object_unref(header);
    gtk_window_destroy(window);
}

TEST(GtkWindows, CursorNames) {
    EXPECT_STREQ(qev_gtk::cursor_name(1), "pointer");
    EXPECT_STREQ(qev_gtk::cursor_name(24), "row-resize");
    // Numbers 0 and 25 lie just outside the named range and give a null pointer, so callers must
    // check before using the name as a string.
    EXPECT_EQ(qev_gtk::cursor_name(0), nullptr);
    EXPECT_EQ(qev_gtk::cursor_name(25), nullptr);
    qev_gtk_test::init_gtk();
    GtkWidget* w = g_object_ref_sink(gtk_label_new("x"));
    // An unknown name still sets a cursor object, and the fallback attached to it is what leaves
    // the user with the "default" pointer.
    qev_gtk::set_cursor(w, std::string("no-such-cursor-name"));
    ASSERT_NE(gtk_widget_get_cursor(w), nullptr);
    // GTK keeps ownership of both the widget's cursor and its fallback, so neither is unreferenced
    // here.
    GdkCursor* fallback = gdk_cursor_get_fallback(gtk_widget_get_cursor(w));
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(gdk_cursor_get_name(fallback), "default");
    // The typed zero selects the numeric form of set_cursor. As 0 has no name, it clears the
    // cursor set above instead of choosing another.
    qev_gtk::set_cursor(w, uint8_t{0});
    EXPECT_EQ(gtk_widget_get_cursor(w), nullptr);
    g_object_unref(w);
}

}  // namespace
