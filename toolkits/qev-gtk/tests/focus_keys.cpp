// Keyboard focus, canvas keys, scrolling to reveal a rectangle and frame
// ticks.
#include "lib/input/focus_keys.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lib/kinds/widgets.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_spec/key_targets.hpp"
#include "qev_spec/piece_kind.hpp"

using qev_spec::PieceKind;

namespace {

namespace ev = qev_core::tree::events;
using qev_core::tree::NodeEvent;
using qev_gtk::CanvasKey;
constexpr auto Focus = qev_gtk::FocusRequest::Focus;
constexpr auto Unfocus = qev_gtk::FocusRequest::Unfocus;
using Events = std::vector<NodeEvent>;

TEST(GtkCanvasKeys, NamesArrowsAndDigitsWithTheModifierByte) {
    constexpr guint none = 0;
    constexpr guint shift = GDK_SHIFT_MASK, control = GDK_CONTROL_MASK, alt = GDK_ALT_MASK;
    struct Case {
        guint keyval;
        guint state;
        std::optional<CanvasKey> expected;
    };
    const Case cases[] = {
        {GDK_KEY_Left, none, CanvasKey{"ArrowLeft", 0}},
        {GDK_KEY_Left, shift, CanvasKey{"ArrowLeft", 1}},
        {GDK_KEY_KP_Up, control, CanvasKey{"ArrowUp", 2}},
        {GDK_KEY_Right, alt, CanvasKey{"ArrowRight", 4}},
        {GDK_KEY_KP_Down, shift | control | alt, CanvasKey{"ArrowDown", 7}},
        // Arrows are named even with Super or Meta; Caps Lock is no modifier.
        {GDK_KEY_Up, GDK_SUPER_MASK | GDK_META_MASK, CanvasKey{"ArrowUp", 0}},
        {GDK_KEY_Down, GDK_LOCK_MASK, CanvasKey{"ArrowDown", 0}},
        {GDK_KEY_7, none, CanvasKey{"7", 0}},
        {GDK_KEY_0, shift, CanvasKey{"0", 1}},
        {GDK_KEY_9, GDK_LOCK_MASK, CanvasKey{"9", 0}},
        // A command modifier takes the name away from everything but arrows.
        {GDK_KEY_5, control, std::nullopt},
        {GDK_KEY_5, alt, std::nullopt},
        {GDK_KEY_5, GDK_SUPER_MASK, std::nullopt},
        {GDK_KEY_5, GDK_META_MASK, std::nullopt},
        // Every character but a digit, and keys without one, stay unnamed.
        {GDK_KEY_a, none, std::nullopt},
        {GDK_KEY_A, shift, std::nullopt},
        {GDK_KEY_space, none, std::nullopt},
        {GDK_KEY_Return, none, std::nullopt},
        {GDK_KEY_Home, none, std::nullopt},
        {0, none, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qev_gtk::canvas_key(c.keyval, c.state), c.expected)
            << "keyval " << std::hex << c.keyval << " state " << c.state;
}

TEST(GtkCanvasKeys, ModifierByteReadsShiftControlAndAltOnly) {
    EXPECT_EQ(qev_gtk::key_modifier_byte(0), 0);
    EXPECT_EQ(qev_gtk::key_modifier_byte(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK), 7);
    EXPECT_EQ(qev_gtk::key_modifier_byte(GDK_LOCK_MASK), 0);
    EXPECT_EQ(qev_gtk::key_modifier_byte(GDK_CONTROL_MASK | GDK_LOCK_MASK), 2);
}

constexpr uint64_t kCanvasNode = 0x0000000200000009;

class GtkCanvasKeyEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        qev_gtk::set_event_sink([this](uint64_t target, NodeEvent e) {
            EXPECT_EQ(target, kCanvasNode);
            events.push_back(std::move(e));
        });
        struct NoProps {};
        auto ref = qev_gtk::build_widget(toolkit, PieceKind::Canvas, qev::AnyRef::to(NoProps{}),
                                         kCanvasNode);
        ASSERT_TRUE(ref.has_value());
        canvas = *ref;
    }
    void TearDown() override {
        qev_spec::remove_key_target(kCanvasNode);
        canvas = {};
        qev_gtk::teardown_backend_state();
    }

    // Emits "key-pressed" on the canvas's key controller; answers its answer.
    bool press(guint keyval, guint state) {
        GtkWidget* widget = qev_gtk::as_widget(canvas);
        const std::vector<GtkEventController*> keys =
            qev_gtk_test::controllers_of_type(widget, GTK_TYPE_EVENT_CONTROLLER_KEY);
        EXPECT_FALSE(keys.empty());
        if (keys.empty()) return false;
        gboolean handled = FALSE;
        g_signal_emit_by_name(keys.back(), "key-pressed", keyval, 0u, GdkModifierType(state),
                              &handled);
        return handled != FALSE;
    }
    Events take() { return std::exchange(events, {}); }

    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    qev_spec::WidgetRef canvas;
    Events events;
};

TEST_F(GtkCanvasKeyEvents, KeyTargetsPostNamedKeysAndStopThem) {
    qev_spec::add_key_target(kCanvasNode);
    EXPECT_TRUE(press(GDK_KEY_Left, GDK_SHIFT_MASK));
    EXPECT_TRUE(press(GDK_KEY_7, 0));
    EXPECT_EQ(take(), (Events{ev::KeyPressed{"ArrowLeft", 1}, ev::KeyPressed{"7", 0}}));
    // Unnamed keys proceed to GTK and post nothing.
    EXPECT_FALSE(press(GDK_KEY_5, GDK_CONTROL_MASK));
    EXPECT_FALSE(press(GDK_KEY_a, 0));
    EXPECT_EQ(take(), Events{});
}

TEST_F(GtkCanvasKeyEvents, CanvasesOfOtherNodesLeaveEveryKeyToGtk) {
    qev_spec::add_key_target(kCanvasNode + 1);
    EXPECT_FALSE(press(GDK_KEY_Left, 0));
    EXPECT_FALSE(press(GDK_KEY_7, 0));
    EXPECT_EQ(take(), Events{});
    qev_spec::remove_key_target(kCanvasNode + 1);
}

TEST(GtkScrollReveal, ValueShowsTheRectangleWithItsStartFirst) {
    struct Case {
        double value, page, start, end, expected;
    };
    const Case cases[] = {
        {100, 500, 200, 300, 100},    // visible: left alone
        {100, 500, 100, 600, 100},    // exactly the page
        {0, 500, 600, 700, 200},      // below: just enough to show its end
        {0, 500, 450, 550, 50},       // partly below
        {1000, 500, 200, 300, 200},   // above: scrolled to its start
        {1000, 500, 900, 1100, 900},  // partly above
        {0, 500, 600, 1400, 600},     // taller than the page and below: its start
        {800, 500, 100, 1400, 100},   // taller than the page, covering it: its start
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(qev_gtk::reveal_value(c.value, c.page, c.start, c.end), c.expected)
            << "value " << c.value << " rect " << c.start << ".." << c.end;
}

TEST(GtkScrollReveal, ScrolledWindowsMoveBothAxesWithinBounds) {
    qev_gtk_test::init_gtk();
    auto scrolled = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_scrolled_window_new());
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled.get()));
    GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled.get()));
    gtk_adjustment_configure(v, 0, 0, 2000, 10, 400, 400);
    gtk_adjustment_configure(h, 0, 0, 1000, 10, 300, 300);

    qev_gtk::scroll_adjust(scrolled.get(), {.x = 500, .y = 900, .width = 50, .height = 100});
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(v), 600);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(h), 250);

    // Past the content's end the adjustment keeps the value in bounds.
    qev_gtk::scroll_adjust(scrolled.get(), {.x = 0, .y = 2100, .width = 10, .height = 100});
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(v), 1600);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(h), 0);

    // Anything but a scrolled window is left alone.
    auto box = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    qev_gtk::scroll_adjust(box.get(), {.x = 0, .y = 0, .width = 1, .height = 1});
    qev_gtk::scroll_adjust(nullptr, {});
}

// A window with two buttons in a box, shown on demand and destroyed at the end.
class GtkFocus : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        window = GTK_WINDOW(gtk_window_new());
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        first = gtk_button_new_with_label("first");
        second = gtk_button_new_with_label("second");
        gtk_box_append(GTK_BOX(box), first);
        gtk_box_append(GTK_BOX(box), second);
        gtk_window_set_child(window, box);
    }
    void TearDown() override {
        gtk_window_destroy(window);
        qev_gtk_test::run_pending();
        qev_gtk::teardown_backend_state();
    }
    void show() {
        gtk_window_present(window);
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(second); }));
    }
    GtkWidget* focus() const { return gtk_root_get_focus(GTK_ROOT(window)); }
    static gulong map_handlers(GtkWidget* widget) {
        return g_signal_handler_find(widget, G_SIGNAL_MATCH_ID,
                                     g_signal_lookup("map", GTK_TYPE_WIDGET), 0, nullptr, nullptr,
                                     nullptr);
    }

    GtkWindow* window = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* first = nullptr;
    GtkWidget* second = nullptr;
};

TEST_F(GtkFocus, UnmappedWidgetIsFocusedOnceWhenItMaps) {
    ASSERT_EQ(map_handlers(second), 0u);
    qev_gtk::focus_widget(second, Focus);
    EXPECT_NE(map_handlers(second), 0u);
    show();
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] { return focus() == second; }));
    EXPECT_EQ(map_handlers(second), 0u);  // the one-shot handler is gone

    // Mapping it again later does not take the focus back.
    gtk_widget_grab_focus(first);
    gtk_widget_set_visible(second, FALSE);
    gtk_widget_set_visible(second, TRUE);
    qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(second); });
    EXPECT_EQ(focus(), first);
}

TEST_F(GtkFocus, MappedWidgetIsFocusedAtOnce) {
    show();
    qev_gtk::focus_widget(second, Focus);
    EXPECT_EQ(focus(), second);
    EXPECT_EQ(map_handlers(second), 0u);
}

TEST_F(GtkFocus, UnfocusClearsTheRootOnlyWhenTheWidgetHoldsTheFocus) {
    show();
    gtk_widget_grab_focus(first);
    ASSERT_EQ(focus(), first);
    qev_gtk::focus_widget(second, Unfocus);  // holds no focus: nothing changes
    EXPECT_EQ(focus(), first);
    qev_gtk::focus_widget(box, Unfocus);  // a container whose child has focus
    EXPECT_EQ(focus(), nullptr);

    gtk_widget_grab_focus(second);
    qev_gtk::focus_widget(second, Unfocus);
    EXPECT_EQ(focus(), nullptr);
}

TEST(GtkFrameTicks, NothingToWaitForWithoutAPaintableRoot) {
    qev_gtk_test::init_gtk();
    qev_gtk::BackendRecord record;
    EXPECT_TRUE(qev_gtk::request_frame(record));  // no main root
    record.main_root = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_fixed_new());
    EXPECT_TRUE(qev_gtk::request_frame(record));  // not realised: no frame clock
    EXPECT_FALSE(qev_gtk::backend_state().frame_pending);
    record.main_root.reset();
    qev_gtk::teardown_backend_state();
}

TEST(GtkFrameTicks, RequestIsPendingUntilAFrameIsPainted) {
    qev_gtk_test::init_gtk();
    qev_gtk::BackendRecord record;
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    record.main_root = qev_gtk::ObjectRef<GtkWidget>::retain(gtk_fixed_new());
    gtk_window_set_child(window, record.main_root.get());
    gtk_window_present(window);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
        return gtk_widget_get_mapped(record.main_root.get()) &&
               gtk_widget_get_frame_clock(record.main_root.get()) != nullptr;
    }));

    qev_gtk::BackendState& state = qev_gtk::backend_state();
    EXPECT_FALSE(qev_gtk::request_frame(record));
    const uint64_t awaited = state.awaited_frame;
    EXPECT_EQ(awaited, state.painted_frames + 1);
    // Polling again before a paint neither succeeds nor asks for more.
    EXPECT_FALSE(qev_gtk::request_frame(record));
    EXPECT_EQ(state.awaited_frame, awaited);

    // The counter is driven by the frame clock's "after-paint".
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] { return state.painted_frames >= awaited; }));
    EXPECT_TRUE(qev_gtk::request_frame(record));
    EXPECT_FALSE(state.frame_pending);
    // The next call asks for a new frame.
    EXPECT_FALSE(qev_gtk::request_frame(record));
    EXPECT_EQ(state.awaited_frame, state.painted_frames + 1);
    // Polled as the core does; the predicate latches since a further call
    // would start the next request.
    bool painted = false;
    qev_gtk_test::iterate_until(
        [&] { return painted || (painted = qev_gtk::request_frame(record)); });
    EXPECT_TRUE(painted);

    // The after-paint body alone also completes a pending request.
    EXPECT_FALSE(qev_gtk::request_frame(record));
    qev_gtk::count_painted_frame();
    EXPECT_TRUE(qev_gtk::request_frame(record));

    gtk_window_destroy(window);
    qev_gtk_test::run_pending();
    record.main_root.reset();
    qev_gtk::teardown_backend_state();
}

TEST(GtkFrameTicks, ARootMovedToAnotherWindowStillCompletesItsFrame) {
    qev_gtk_test::init_gtk();
    qev_gtk::BackendRecord record;
    GtkWindow* first = GTK_WINDOW(gtk_window_new());
    GtkWindow* second = GTK_WINDOW(gtk_window_new());
    record.main_root = qev_gtk::ObjectRef<GtkWidget>::retain(gtk_fixed_new());
    gtk_window_set_child(first, record.main_root.get());
    gtk_window_present(first);
    gtk_window_present(second);
    auto shown = [&] {
        return gtk_widget_get_mapped(record.main_root.get()) &&
               gtk_widget_get_frame_clock(record.main_root.get()) != nullptr;
    };
    ASSERT_TRUE(qev_gtk_test::iterate_until(shown));
    bool painted = false;
    auto poll = [&] { return painted || (painted = qev_gtk::request_frame(record)); };
    ASSERT_TRUE(qev_gtk_test::iterate_until(poll));
    GdkFrameClock* old_clock = gtk_widget_get_frame_clock(record.main_root.get());

    // Requested on the first window's clock, then moved before the paint.
    EXPECT_FALSE(qev_gtk::request_frame(record));
    gtk_window_set_child(first, nullptr);
    gtk_window_set_child(second, record.main_root.get());
    ASSERT_TRUE(qev_gtk_test::iterate_until(shown));
    ASSERT_NE(gtk_widget_get_frame_clock(record.main_root.get()), old_clock);
    gtk_window_destroy(first);  // its clock paints no more
    painted = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(qev_gtk_test::iterate_until(poll));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // And the next request is served by the second window's clock.
    painted = false;
    EXPECT_TRUE(qev_gtk_test::iterate_until(poll));

    gtk_window_destroy(second);
    qev_gtk_test::run_pending();
    record.main_root.reset();
    qev_gtk::teardown_backend_state();
}

}  // namespace
