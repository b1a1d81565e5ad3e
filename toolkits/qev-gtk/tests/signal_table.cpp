// The signal table: which widget signal posts which node event, the
// suppression and de-duplication rules, the guard's containment and
// fallback answers, and response-id parsing.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base/signals.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/panic.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_test/log_capture.hpp"

using qev_spec::PieceKind;

namespace {

namespace ev = qev_core::tree::events;
using qev_core::tree::NodeEvent;

// Widgets are built under this id and the recorder is installed with it, so the two have to agree.
constexpr uint64_t kNode = 0x0000000300000005;

// Builds widgets and records what their handlers emit.
class GtkSignalTable : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        recorder.install(kNode);
    }
    void TearDown() override {
        // As the widgets go before the backend state, their handlers cannot find it missing while
        // they are released.
        held.clear();
        qev_gtk::teardown_backend_state();
    }

    template <class P>
    GtkWidget* make(qev_spec::NodeKind kind, const P& p) {
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), kNode);
        held.push_back(*ref);
        return qev_gtk::as_widget(*ref);
    }
    // Hands out the recorded events and leaves the list empty, so each expectation sees just what
    // happened since the previous call.
    std::vector<NodeEvent> take() { return std::exchange(events, {}); }

    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    std::vector<qev_spec::WidgetRef> held;
    // Declared ahead of the two references below, which bind to its fields: members are
    // initialised in the order of declaration.
    qev_gtk_test::EventRecorder recorder;
    std::vector<NodeEvent>& events = recorder.events;
    bool& fail_next = recorder.fail_next;
};

using Events = std::vector<NodeEvent>;

TEST_F(GtkSignalTable, ButtonSwitchAndEntry) {
    GtkWidget* button = make(PieceKind::Button, qev_spec::ButtonProps{.label = "Go"});
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(take(), (Events{ev::Clicked{}}));

    GtkWidget* toggle = make(PieceKind::Toggle, qev_spec::ToggleProps{});
    // Changed through GTK and not through an update, so the backend takes it for the user's doing
    // and posts it.
    gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
    EXPECT_EQ(take(), (Events{ev::Toggled{true}}));

    GtkWidget* entry = make(PieceKind::TextField, qev_spec::TextFieldProps{});
    // The entry starts empty, so there is no old text to delete and exactly one change is posted,
    // with the complete text.
    gtk_editable_set_text(GTK_EDITABLE(entry), "hello world");
    EXPECT_EQ(take(), (Events{ev::TextChanged{"hello world"}}));
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(take(), (Events{ev::Submitted{}}));

    GtkWidget* slider = make(PieceKind::Slider, qev_spec::SliderProps{std::nullopt, 0, 0, 1});
    // Moving the value posts the event for a change in progress, not one for a finished drag.
    gtk_range_set_value(GTK_RANGE(slider), 0.5);
    EXPECT_EQ(take(), (Events{ev::ValueChanging{0.5}}));
}

// Return has to be caught before the text view handles it, hence the capture phase. A view without
// a submit handler has no such controller, as the end of the next test checks, so one found here
// is the backend's. Gives null when there is none.
GtkEventController* capture_key_controller(GtkWidget* widget) {
    GtkEventController* found = nullptr;
    for (GtkEventController* c :
         qev_gtk_test::controllers_of_type(widget, GTK_TYPE_EVENT_CONTROLLER_KEY))
        if (gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE) found = c;
    return found;
}

gboolean press(GtkEventController* keys, guint keyval, GdkModifierType state) {
    gboolean handled = FALSE;
    // Emits the signal on the controller alone: the answer comes back in `handled`, and the view
    // never sees the key. The key code is passed as 0.
    g_signal_emit_by_name(keys, "key-pressed", keyval, 0u, state, &handled);
    return handled;
}

TEST_F(GtkSignalTable, TextAreaReturnSubmitsAndShiftReturnBreaksTheLine) {
    GtkWidget* overlay =
        make(PieceKind::TextArea, qev_spec::TextAreaProps{.text = "",
                                                          .placeholder = "Say something",
                                                          .min_lines = 1,
                                                          .max_lines = 3,
                                                          .has_submit = 1});
    // The area is nested: an overlay holds the scrolled window, which holds the text view carrying
    // the key controller.
    GtkWidget* scrolled = gtk_overlay_get_child(GTK_OVERLAY(overlay));
    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
    GtkEventController* keys = capture_key_controller(view);
    ASSERT_NE(keys, nullptr);

    EXPECT_TRUE(press(keys, GDK_KEY_Return, GdkModifierType(0)));  // stops: no line break
    // The keypad's Enter has a key value of its own, so it needs its own case to submit like
    // Return.
    EXPECT_TRUE(press(keys, GDK_KEY_KP_Enter, GdkModifierType(0)));
    EXPECT_EQ(take(), (Events{ev::Submitted{}, ev::Submitted{}}));

    // Both answers are FALSE, which lets GTK pass the key on to the view; nothing is submitted.
    EXPECT_FALSE(press(keys, GDK_KEY_Return, GDK_SHIFT_MASK));  // the view inserts the break
    EXPECT_FALSE(press(keys, GDK_KEY_a, GdkModifierType(0)));
    EXPECT_TRUE(take().empty());
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // Done by hand, because `press` does not reach the view. The break is then reported as an
    // ordinary text change.
    gtk_text_buffer_insert_at_cursor(buffer, "\n", -1);
    EXPECT_EQ(take(), (Events{ev::TextChanged{"\n"}}));

    // Without a submit handler Return is the view's own.
    GtkWidget* plain = make(PieceKind::TextArea, qev_spec::TextAreaProps{});
    GtkWidget* plain_view = gtk_scrolled_window_get_child(
        GTK_SCROLLED_WINDOW(gtk_overlay_get_child(GTK_OVERLAY(plain))));
    EXPECT_EQ(capture_key_controller(plain_view), nullptr);
}

TEST_F(GtkSignalTable, ViewStackPagesReportTheirIndex) {
    GtkWidget* box = make(PieceKind::Nav, qev_gtk_test::nav_props(2));
    // The stack is the last child of the box that the backend builds for this kind of navigation.
    GtkWidget* stack = gtk_widget_get_last_child(box);
    ASSERT_TRUE(ADW_IS_VIEW_STACK(stack));
    // Page changes go to the node of the navigation menu that took over the sections.
    ASSERT_TRUE(qev_gtk::take_nav_menu_sections(box, qev_gtk::PendingNavMenu{{}, {}, kNode}));
    // Just two of these names carry an index: "p3" gives 2 and "p+2" gives 1, as page numbers
    // start at 1. The long one exceeds 64 bits.
    for (const char* name : {"p0", "p", "pages", "p3", "p+2", "p-1", "p99999999999999999999"})
        adw_view_stack_add_named(ADW_VIEW_STACK(stack), gtk_label_new(name), name);
    // Adding pages may itself change the visible one, so whatever was posted so far is dropped.
    take();
    // "p3" and "p+2" are each separated by names without an index, so the two expected events also
    // show that the other switches are silent.
    for (const char* name : {"p", "pages", "p3", "p0", "p+2", "p-1", "p99999999999999999999"})
        adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack), name);
    EXPECT_EQ(take(), (Events{ev::Selected{2}, ev::Selected{1}}));
}

TEST_F(GtkSignalTable, NavigationMenuReportsEachNewRowOnce) {
    GtkWidget* scrolled =
        make(PieceKind::NavMenu, qev_spec::NavMenuProps{std::nullopt, {"a", "b", "c"}, {}});
    GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    // GTK puts a child that cannot scroll by itself inside a viewport, so the list is looked for
    // one level deeper when there is one.
    GtkListBox* list =
        GTK_LIST_BOX(GTK_IS_VIEWPORT(child) ? gtk_viewport_get_child(GTK_VIEWPORT(child)) : child);
    GtkListBoxRow* b = gtk_list_box_get_row_at_index(list, 1);
    gtk_list_box_select_row(list, b);
    // Clearing the selection posts nothing and does not forget the last reported row: selecting
    // row 1 again stays silent, and row 2 is reported next.
    gtk_list_box_unselect_all(list);
    gtk_list_box_select_row(list, b);
    gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, 2));
    EXPECT_EQ(take(), (Events{ev::Selected{1}, ev::Selected{2}}));
}

TEST_F(GtkSignalTable, LabelLinksAreReportedAndNotOpened) {
    GtkWidget* label = make(PieceKind::Label, qev_spec::LabelProps{.text = "see"});
    // Starts as FALSE, so a TRUE can come only from the handler. That answer keeps GTK from
    // opening the address itself.
    gboolean handled = FALSE;
    g_signal_emit_by_name(label, "activate-link", "https://example.org/a?b=1", &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(take(), (Events{ev::LinkActivated{"https://example.org/a?b=1"}}));
}

TEST_F(GtkSignalTable, FailingHandlerIsContainedAnswersItsFallbackAndTheNextClickWorks) {
    qev_test::LogCapture capture;
    // The counter runs for the whole process, so the test compares differences and not absolute
    // values.
    const int resets_before = qev_gtk_test::ffi_reset_count;
    GtkWidget* button = make(PieceKind::Button, qev_spec::ButtonProps{.label = "Go"});
    // Makes the sink fail for the next event alone; the second click below gets through without
    // the flag being touched again.
    fail_next = true;
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(capture.messages(qev_gtk::kFfiGuardTarget),
              (std::vector<std::string>{"panic contained at an FFI boundary: sink failed"}));
    // One contained failure runs the reset hook once.
    EXPECT_EQ(qev_gtk_test::ffi_reset_count - resets_before, 1);
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(take(), (Events{ev::Clicked{}}));

    // Fallback answers: a link counts as handled, a key as not handled.
    GtkWidget* label = make(PieceKind::Label, qev_spec::LabelProps{.text = "see"});
    fail_next = true;
    gboolean handled = FALSE;
    g_signal_emit_by_name(label, "activate-link", "https://example.org", &handled);
    // `handled` started as FALSE, so this is the guard's fallback: even when the handler fails,
    // GTK must not open the link.
    EXPECT_TRUE(handled);
    GtkWidget* overlay = make(PieceKind::TextArea, qev_spec::TextAreaProps{.has_submit = 1});
    GtkWidget* view = gtk_scrolled_window_get_child(
        GTK_SCROLLED_WINDOW(gtk_overlay_get_child(GTK_OVERLAY(overlay))));
    fail_next = true;
    // The same key press answers TRUE when the handler succeeds. After a failure it is left
    // unhandled, so the view may still act on it.
    EXPECT_FALSE(press(capture_key_controller(view), GDK_KEY_Return, GdkModifierType(0)));
    // One reset each for the button, the link and the key. None of the failed events was recorded.
    EXPECT_EQ(qev_gtk_test::ffi_reset_count - resets_before, 3);
    EXPECT_TRUE(take().empty());
}

TEST(GtkSignals, ResponseIdsAndPageNames) {
    struct Id {
        const char* text;
        std::optional<int64_t> expected;
    };
    // One optional sign and then digits to the end, so a second sign, a leading space or a
    // trailing letter gives no id. Both 64-bit limits are accepted, and one past the upper limit
    // is refused instead of wrapping.
    const Id ids[] = {{"+5", 5},
                      {"-1", -1},
                      {"0", 0},
                      {"9223372036854775807", INT64_MAX},
                      {"-9223372036854775808", INT64_MIN},
                      {"", std::nullopt},
                      {"+", std::nullopt},
                      {"-", std::nullopt},
                      {"1a", std::nullopt},
                      {"+-1", std::nullopt},
                      {" 1", std::nullopt},
                      {"9223372036854775808", std::nullopt}};
    for (const Id& c : ids) EXPECT_EQ(qev_gtk::parse_response_id(c.text), c.expected) << c.text;

    struct Page {
        const char* name;
        std::optional<uint64_t> expected;
    };
    // Names count from 1 and indexes from 0: "p3" gives 2 and "p1" gives 0, while "p0" has no
    // index. The last name holds 2 to the power of 64, one more than fits.
    const Page pages[] = {{"p3", 2},
                          {"p1", 0},
                          {"p+2", 1},
                          {"p0", std::nullopt},
                          {"p", std::nullopt},
                          {"pages", std::nullopt},
                          {"p-1", std::nullopt},
                          {"q3", std::nullopt},
                          {"p18446744073709551616", std::nullopt}};
    for (const Page& c : pages)
        EXPECT_EQ(qev_gtk::page_index_from_name(c.name), c.expected) << c.name;
}

}  // namespace
