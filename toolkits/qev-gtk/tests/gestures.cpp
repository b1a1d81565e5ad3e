// Pointer controllers installed on request and secondary-press menus, on
// real widgets: one controller per widget and gesture code, the events and
// phases their signals post, the scroll answer after a failure, and press
// menus that follow the latest provider.
#include "lib/input/gestures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/panic.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/menu/menu_entry.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_test/log_capture.hpp"

using qev_spec::PieceKind;

namespace {

namespace ev = qev_core::tree::events;
using qev_core::NodeId;
using qev_core::menu::Item;
using qev_core::menu::MenuEntry;
using qev_core::menu::MenuProvider;
using qev_core::tree::GestureKind;
using qev_core::tree::NativeTree;
using qev_core::tree::NodeEvent;
using Events = std::vector<NodeEvent>;

using qev_gtk_test::controller_of_type;

// One id shared by the recorder and the direct install_gestures calls. The test that goes through
// the native tree uses the id of its mounted node instead.
constexpr uint64_t kNode = 0x0000000200000009;

// Counts by GType, so that a repeated controller of one kind can be told apart from a controller
// of another kind.
std::size_t count_of(GtkWidget* widget, GType type) {
    return qev_gtk_test::controllers_of_type(widget, type).size();
}

// An open menu is found as a child of the widget it was opened on, so an empty answer means that
// no menu is attached, not merely that one is hidden.
std::vector<GtkWidget*> popovers_of(GtkWidget* widget) {
    return qev_gtk_test::children_of_type(widget, GTK_TYPE_POPOVER_MENU);
}

// A shown window with a box to carry controllers, a native tree on the
// backend, and a sink that records what the handlers post.
class GtkGestures : public ::testing::Test {
  protected:
    // GTK has to be running before any widget is made. The new box is floating, so sinking it
    // gives the fixture a reference of its own: the box then outlives the window in the test that
    // makes it the window's child.
    void SetUp() override {
        qev_gtk_test::init_gtk();
        recorder.install(kNode);
        host.open(300, 200);
        window = host.window;
        owner = host.owner;
        box = qev_gtk_test::sized_box(300, 200);
        g_object_ref_sink(box);
    }
    // The tree and window go first, while the box is still alive, then the fixture's reference to
    // the box, and the backend state last, when no widget of the test is left.
    void TearDown() override {
        host.close();
        g_object_unref(box);
        qev_gtk::teardown_backend_state();
    }

    // Hands over the recorded events and leaves the list empty, so each expectation sees only what
    // was posted since the previous take().
    Events take() { return std::exchange(events, {}); }

    // A label node under the first root, and its widget.
    GtkWidget* mount_label(NodeId& node) {
        // Mounting runs under the window's owner, the one that host.close() disposes, so the label
        // does not outlive the test's tree.
        node = qev_reactive::with_owner(owner, [&] {
            return qev_core::tree::mount_leaf(
                qev_core::tree::root_node(), piece_kind_name(PieceKind::Label),
                qev::AnyValue::make<qev_spec::LabelProps>(qev_spec::LabelProps{.text = "x"}), {});
        });
        qev_core::tree::with_tree([](NativeTree& t) { t.flush(); });
        // Answers null when the node has no record or no native view yet; callers have to check
        // for that before they use the widget.
        return qev_core::tree::with_tree([&](NativeTree& t) {
            const auto* r = t.lookup(node);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
    }

    qev_gtk_test::TreeWindow host;
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    qev_reactive::OwnerKey owner{};
    qev_gtk_test::EventRecorder recorder;
    // These two are aliases of the recorder's fields, not copies: setting fail_next makes the
    // recorder's next event fail, and take() empties the recorder's own list.
    Events& events = recorder.events;
    bool& fail_next = recorder.fail_next;
};

TEST_F(GtkGestures, EachCodeAddsItsControllerOncePerWidget) {
    struct Case {
        uint8_t code;
        GType type;
    };
    // Codes 1 and 200 are expected to end up at the click gesture, just as the tap code does, so a
    // number outside the named codes still gets a controller.
    const Case cases[] = {
        {qev_gtk::kGestureTap, GTK_TYPE_GESTURE_CLICK},
        {qev_gtk::kGestureDrag, GTK_TYPE_GESTURE_DRAG},
        {qev_gtk::kGestureHover, GTK_TYPE_EVENT_CONTROLLER_MOTION},
        {qev_gtk::kGesturePinch, GTK_TYPE_GESTURE_ZOOM},
        {qev_gtk::kGestureScroll, GTK_TYPE_EVENT_CONTROLLER_SCROLL},
        {1, GTK_TYPE_GESTURE_CLICK},
        {200, GTK_TYPE_GESTURE_CLICK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        // Each case gets a fresh widget, so its counts start at zero. The box has no parent to own
        // it, hence the sink here and the unref at the end of the loop body.
        GtkWidget* widget = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
        qev_gtk::install_gestures(widget, kNode, c.code);
        // The same request again must change nothing. The total and the count by type are both 1
        // afterwards, so neither a duplicate nor a controller of another type was added.
        qev_gtk::install_gestures(widget, kNode, c.code);
        EXPECT_EQ(qev_gtk_test::controllers_of(widget).size(), 1u);
        EXPECT_EQ(count_of(widget, c.type), 1u);
        qev_gtk::release_widget(nullptr, widget);  // as the backend does before it lets go
        g_object_unref(widget);
    }
    // Codes that all mean tap share one controller; other codes add theirs.
    qev_gtk::install_gestures(box, kNode, qev_gtk::kGestureScroll);
    qev_gtk::install_gestures(box, kNode, qev_gtk::kGestureTap);
    qev_gtk::install_gestures(box, kNode, 1);
    // Three requests but two controllers: one for scroll, and one that the tap code and code 1
    // share.
    EXPECT_EQ(qev_gtk_test::controllers_of(box).size(), 2u);
    auto* scroll =
        controller_of_type<GtkEventControllerScroll>(box, GTK_TYPE_EVENT_CONTROLLER_SCROLL);
    ASSERT_NE(scroll, nullptr);
    // With both axes enabled, horizontal and vertical movement reach the one controller.
    EXPECT_EQ(gtk_event_controller_scroll_get_flags(scroll), GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);

    // Released, the widget loses its pairs: the same widget may be asked again.
    qev_gtk::release_widget(nullptr, box);
    // Releasing forgets which pairs were installed but leaves the old controller on the widget.
    // The new request therefore adds a second scroll controller, and the count is 2.
    qev_gtk::install_gestures(box, kNode, qev_gtk::kGestureScroll);
    EXPECT_EQ(count_of(box, GTK_TYPE_EVENT_CONTROLLER_SCROLL), 2u);
}

// Signals are emitted by name on the installed controllers, so the handlers run without real
// pointer input. Each block ends with take(), which keeps one gesture's events out of the next
// block's expectation.
TEST_F(GtkGestures, SignalsPostTheirEventsWithPayloadsAndPhases) {
    for (uint8_t code : {qev_gtk::kGestureTap, qev_gtk::kGestureDrag, qev_gtk::kGestureHover,
                         qev_gtk::kGesturePinch, qev_gtk::kGestureScroll})
        qev_gtk::install_gestures(box, kNode, code);

    // The arguments are the press count, x and y. The event carries only the point, so a count of
    // 2 still yields a single Tap at (3.5, 4).
    g_signal_emit_by_name(controller_of_type(box, GTK_TYPE_GESTURE_CLICK), "released", 2, 3.5, 4.0);
    EXPECT_EQ(take(), (Events{ev::Tap{3.5, 4.0}}));

    // "drag-update" and "drag-end" give offsets from the start, and the event carries both the
    // current point and the offset. From (10, 20) an offset of (5, -5) gives the point (15, 15).
    auto* drag = controller_of_type(box, GTK_TYPE_GESTURE_DRAG);
    g_signal_emit_by_name(drag, "drag-begin", 10.0, 20.0);
    g_signal_emit_by_name(drag, "drag-update", 5.0, -5.0);
    g_signal_emit_by_name(drag, "drag-end", 5.0, -5.0);
    EXPECT_EQ(take(), (Events{ev::Drag{10, 20, 0, 0, ev::GesturePhase::Began},
                              ev::Drag{15, 15, 5, -5, ev::GesturePhase::Changed},
                              ev::Drag{15, 15, 5, -5, ev::GesturePhase::Ended}}));
    // A new drag starts from its own point.
    g_signal_emit_by_name(drag, "drag-begin", 1.0, 1.0);
    // Start (1, 1) plus offset (2, 3) gives (3, 4). A start left over from the first drag would
    // have given (12, 23).
    g_signal_emit_by_name(drag, "drag-update", 2.0, 3.0);
    EXPECT_EQ(take(), (Events{ev::Drag{1, 1, 0, 0, ev::GesturePhase::Began},
                              ev::Drag{3, 4, 2, 3, ev::GesturePhase::Changed}}));

    // "leave" reports the last point seen, (0, 0) before any.
    auto* motion = controller_of_type(box, GTK_TYPE_EVENT_CONTROLLER_MOTION);
    g_signal_emit_by_name(motion, "leave");
    g_signal_emit_by_name(motion, "enter", 1.0, 2.0);
    // This moves the remembered point from (1, 2) to (7, 8), which the "leave" below must report
    // because that signal has no coordinates of its own.
    g_signal_emit_by_name(motion, "motion", 7.0, 8.0);
    g_signal_emit_by_name(motion, "leave");
    EXPECT_EQ(take(), (Events{ev::Hover{0, 0, ev::GesturePhase::Ended},
                              ev::Hover{1, 2, ev::GesturePhase::Began},
                              ev::Hover{7, 8, ev::GesturePhase::Changed},
                              ev::Hover{7, 8, ev::GesturePhase::Ended}}));

    // Without touch points the gesture has no bounding box: centre (0, 0).
    auto* zoom = controller_of_type(box, GTK_TYPE_GESTURE_ZOOM);
    g_signal_emit_by_name(zoom, "begin", nullptr);
    g_signal_emit_by_name(zoom, "scale-changed", 1.5);
    g_signal_emit_by_name(zoom, "end", nullptr);
    // "end" carries no scale, so the last event takes the gesture's own current value. The test
    // reads that value from the same gesture instead of assuming it is still the emitted 1.5.
    const double delta = gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(zoom));
    EXPECT_EQ(take(), (Events{ev::Pinch{1.0, 0, 0, ev::GesturePhase::Began},
                              ev::Pinch{1.5, 0, 0, ev::GesturePhase::Changed},
                              ev::Pinch{delta, 0, 0, ev::GesturePhase::Ended}}));

    // Outside an event the controller reports wheel units: one notch down
    // scrolls the content up by a wheel step.
    auto* scroll = controller_of_type(box, GTK_TYPE_EVENT_CONTROLLER_SCROLL);
    // The handler's boolean answer comes back through the last emission argument. It starts as
    // FALSE so that a TRUE can only come from the handler.
    gboolean handled = FALSE;
    g_signal_emit_by_name(scroll, "scroll-begin");
    g_signal_emit_by_name(scroll, "scroll", 0.0, 1.0, &handled);
    EXPECT_TRUE(handled);
    g_signal_emit_by_name(scroll, "scroll-end");
    // The delta is the wheel movement times the factor with its sign turned: 1.0 * 40 becomes -40.
    // Begin and end carry no movement, so their deltas are 0.
    EXPECT_EQ(take(), (Events{ev::Scroll{0, 0, 0, 0, ev::GesturePhase::Began},
                              ev::Scroll{0, -40.0, 0, 0, ev::GesturePhase::Changed},
                              ev::Scroll{0, 0, 0, 0, ev::GesturePhase::Ended}}));
    // Touchpads scroll in surface pixels, taken as they come.
    EXPECT_EQ(qev_gtk::scroll_factor(GDK_SCROLL_UNIT_WHEEL), 40.0);
    EXPECT_EQ(qev_gtk::scroll_factor(GDK_SCROLL_UNIT_SURFACE), 1.0);
}

// An exception must not leave a GTK signal handler, since C frames lie above it. The failing sink
// shows that the error is caught and logged at the boundary and that the handler still gives GTK
// an answer.
TEST_F(GtkGestures, AFailingHandlerIsContainedAndScrollStillAnswersHandled) {
    qev_test::LogCapture capture;
    qev_gtk::install_gestures(box, kNode, qev_gtk::kGestureScroll);
    qev_gtk::install_gestures(box, kNode, qev_gtk::kGestureDrag);
    auto* scroll = controller_of_type(box, GTK_TYPE_EVENT_CONTROLLER_SCROLL);
    // The flag covers one event only, so it is set again before the second emission.
    fail_next = true;
    gboolean handled = FALSE;
    g_signal_emit_by_name(scroll, "scroll", 1.0, 0.0, &handled);
    // The answer stays TRUE although posting failed, so a failure does not pass the scroll on to
    // other widgets.
    EXPECT_TRUE(handled);
    fail_next = true;
    g_signal_emit_by_name(controller_of_type(box, GTK_TYPE_GESTURE_DRAG), "drag-begin", 4.0, 5.0);
    // One message for each of the two failures, the scroll and the drag start, both under the
    // guard's log target.
    EXPECT_EQ(capture.messages(qev_gtk::kFfiGuardTarget),
              (std::vector<std::string>(2, "panic contained at an FFI boundary: sink failed")));
    EXPECT_TRUE(take().empty());
    // The drag kept the start point it stored before posting.
    g_signal_emit_by_name(controller_of_type(box, GTK_TYPE_GESTURE_DRAG), "drag-update", 1.0, 1.0);
    // The start (4, 5) plus the offset (1, 1) gives (5, 6). Had the failed "drag-begin" lost its
    // point, the result would have been (1, 1).
    EXPECT_EQ(take(), (Events{ev::Drag{5, 6, 1, 1, ev::GesturePhase::Changed}}));
}

TEST_F(GtkGestures, SecondaryPressShowsTheLatestProvidersEntriesAndNothingForNone) {
    // A popover needs a parent inside a shown window, so this test puts the box into the window
    // and presents it before any press.
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
    std::vector<std::string> asked;
    // The first provider holds a copy of this token. Watching the token through a weak pointer
    // later shows whether that provider was really destroyed.
    auto token = std::make_shared<int>(0);
    // Entries only right of x = 50.
    qev_gtk::secondary_press_menu(box, [&asked, token](double x, double y) {
        asked.push_back("first " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return x > 50 ? std::vector<MenuEntry>{Item{.label = "Open", .action = 7}}
                      : std::vector<MenuEntry>{};
    });
    EXPECT_TRUE(gtk_widget_get_can_target(box));
    // The count after the first provider is the baseline that the second provider must not raise.
    const std::size_t installed = qev_gtk_test::controllers_of(box).size();
    // Two controllers feed the same provider: a click gesture limited to the secondary button, and
    // a long press for touch.
    auto* click = controller_of_type<GtkGestureClick>(box, GTK_TYPE_GESTURE_CLICK);
    auto* long_press = controller_of_type(box, GTK_TYPE_GESTURE_LONG_PRESS);
    ASSERT_NE(click, nullptr);
    ASSERT_NE(long_press, nullptr);
    EXPECT_EQ(gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(click)),
              guint(GDK_BUTTON_SECONDARY));

    // x = 10 is not beyond 50, so the provider answers an empty list. It was still asked, as
    // `asked` shows below, but no empty menu is opened.
    g_signal_emit_by_name(click, "pressed", 1, 10.0, 10.0);
    EXPECT_TRUE(popovers_of(box).empty());
    // x = 60 passes the check, so one entry comes back and exactly one popover appears.
    g_signal_emit_by_name(click, "pressed", 1, 60.0, 5.0);
    const std::vector<GtkWidget*> shown = popovers_of(box);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(gtk_widget_get_visible(shown[0]));
    GdkRectangle pointing{};
    // The menu points at the press position in the widget's own coordinates, not at the widget as
    // a whole.
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(shown[0]), &pointing));
    EXPECT_EQ(pointing.x, 60);
    EXPECT_EQ(pointing.y, 5);
    EXPECT_EQ(asked, (std::vector<std::string>{"first 10,10", "first 60,5"}));
    gtk_popover_popdown(GTK_POPOVER(shown[0]));
    // A closed popover leaves the widget only once the main loop has run, so the test iterates
    // until it is gone. Otherwise the later checks for no popover would find this one.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return popovers_of(box).empty(); }));

    // A second provider replaces (and drops) the first and adds no controllers.
    std::weak_ptr<int> first_alive = token;
    // Drops the test's own copy, so that only the first provider keeps the token alive. The weak
    // pointer then expires exactly when that provider is destroyed.
    token.reset();
    qev_gtk::secondary_press_menu(box, [&asked](double, double) {
        asked.push_back("second");
        return std::vector<MenuEntry>{};
    });
    EXPECT_TRUE(first_alive.expired());
    EXPECT_EQ(qev_gtk_test::controllers_of(box).size(), installed);
    // The long press asks the new provider too. At x = 80 the first provider would have given an
    // entry, so the missing popover also shows that it is no longer consulted.
    g_signal_emit_by_name(long_press, "pressed", 80.0, 5.0);
    EXPECT_EQ(asked.back(), "second");
    EXPECT_TRUE(popovers_of(box).empty());

    // Released, the widget ignores presses.
    qev_gtk::release_widget(nullptr, box);
    // The list is emptied first, so that a call made after the release would be the only thing in
    // it.
    asked.clear();
    g_signal_emit_by_name(click, "pressed", 1, 80.0, 5.0);
    EXPECT_TRUE(asked.empty());
}

// The same installation as in the tests above, but asked for through the node and the native tree,
// so the mapping from GestureKind to a controller is covered as well.
TEST_F(GtkGestures, TheNativeTreeReachesTheControllersThroughTheToolkit) {
    qev_test::LogCapture capture;
    NodeId node{};
    GtkWidget* label = mount_label(node);
    ASSERT_NE(label, nullptr);
    // A label may bring controllers of its own, so the checks compare with this count instead of
    // with fixed totals.
    const std::size_t before = qev_gtk_test::controllers_of(label).size();
    qev_core::tree::enable_gesture(node, GestureKind::Pan);
    qev_core::tree::enable_gesture(node, GestureKind::Pan);
    qev_core::tree::enable_gesture(node, GestureKind::Hover);
    // Three requests add two controllers: the repeated Pan is installed once, as a scroll
    // controller, and Hover adds the other.
    EXPECT_EQ(qev_gtk_test::controllers_of(label).size(), before + 2);
    EXPECT_EQ(count_of(label, GTK_TYPE_EVENT_CONTROLLER_SCROLL), 1u);

    // Only a menu provider makes a press menu; another type is reported once.
    const std::size_t with_gestures = qev_gtk_test::controllers_of(label).size();
    // None of a string, a number and an empty value is a MenuProvider. No controller is added for
    // them, and the report appears once in the log, not once per call.
    qev_core::tree::with_tree([&](NativeTree& t) {
        t.secondary_menu(node, qev::AnyValue::of(std::string("not a provider")));
        t.secondary_menu(node, qev::AnyValue::of(42));
        t.secondary_menu(node, {});
    });
    EXPECT_EQ(qev_gtk_test::controllers_of(label).size(), with_gestures);
    const std::vector<std::string> logged = capture.messages("qev_gtk");
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         "a secondary-press menu provider of another type was ignored"),
              1);
    qev_core::tree::with_tree([&](NativeTree& t) {
        t.secondary_menu(node, qev::AnyValue::of(MenuProvider(
                                   [](double, double) { return std::vector<MenuEntry>{}; })));
    });
    // The long-press gesture exists only for press menus here, so its count of 1 shows that the
    // real provider was accepted after the refused ones.
    EXPECT_EQ(count_of(label, GTK_TYPE_GESTURE_LONG_PRESS), 1u);
}

}  // namespace
