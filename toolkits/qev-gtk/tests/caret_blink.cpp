// The caret of the focused text widget blinks on a timer, not on the frame
// clock. A caret blinks only in the active window, which a shared display
// gives to one test process at a time: these run on a display of their own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>

#include "lib/input/caret.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_server_input.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"

namespace {

using namespace std::chrono_literals;

// The blink phase is read from a CSS class on the text widget itself, so no test has to look at
// pixels.
bool hidden(GtkWidget* widget) {
    return gtk_widget_has_css_class(widget, qev_gtk::kCaretHiddenClass) != FALSE;
}

// The blink times belong to the whole process, not to a window, so each test saves them, shortens
// them and puts them back. Tests wait for the hidden phase before acting: a caret that is shown
// already would meet a "not hidden" check without anything having happened.
class GtkCaretBlink : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!qev_gtk_test::ServerInput::on_own_display())
            GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
        qev_gtk_test::init_gtk();
        ASSERT_TRUE(qev_gtk::blink_carets_on_timer());
        saved = qev_gtk::caret_blink_times();
        qev_gtk::caret_blink_times() = {60, 40, 10 * G_USEC_PER_SEC};

        window = GTK_WINDOW(gtk_window_new());
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        first = gtk_entry_new();
        second = gtk_entry_new();
        view = gtk_text_view_new();
        read_only = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(read_only), FALSE);
        for (GtkWidget* child : {first, second, view, read_only})
            gtk_box_append(GTK_BOX(box), child);
        gtk_window_set_child(window, box);
        gtk_window_present(window);
        // `read_only` was appended to the box last, so the wait ends on the last of the four
        // fields.
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(read_only); }));
        ASSERT_TRUE(qev_gtk_test::ServerInput::focus(GTK_WIDGET(window)));
    }
    void TearDown() override {
        // A failed assertion on the timer in SetUp also ends here. In both cases `saved` was never
        // filled in and must not be written back.
        if (window == nullptr) return;  // skipped
        gtk_window_destroy(window);
        qev_gtk_test::run_pending();
        qev_gtk::caret_blink_times() = saved;
    }
    // Focuses the widget and answers the text widget that took the focus.
    GtkWidget* focus(GtkWidget* widget) {
        gtk_widget_grab_focus(widget);
        // Grabbing the focus on a GtkEntry gives it to the GtkText inside, while a text view keeps
        // it. Asking the root yields the right widget for both.
        GtkWidget* text = gtk_root_get_focus(GTK_ROOT(window));
        // gtk_widget_has_focus also needs the window to be active, so being the root's focus
        // widget is not enough.
        EXPECT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_has_focus(text); }));
        return text;
    }
    // The caret goes off, then on again.
    static bool blinks(GtkWidget* text) {
        // The hidden phase must be awaited first, since the second wait would pass at once on a
        // caret that has not blinked yet.
        return qev_gtk_test::iterate_until([&] { return hidden(text); }) &&
               qev_gtk_test::iterate_until([&] { return !hidden(text); });
    }

    qev_gtk::CaretBlinkTimes saved;
    GtkWindow* window = nullptr;
    GtkWidget* first = nullptr;
    GtkWidget* second = nullptr;
    GtkWidget* view = nullptr;
    GtkWidget* read_only = nullptr;
};

TEST_F(GtkCaretBlink, OnlyTheFocusedFieldBlinksAndGtksOwnBlinkingIsOff) {
    // Starts as TRUE so that a property read that sets nothing fails the check below.
    gboolean gtk_blinks = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &gtk_blinks, nullptr);
    EXPECT_FALSE(gtk_blinks);

    GtkWidget* text = focus(first);
    ASSERT_TRUE(GTK_IS_TEXT(text));
    EXPECT_TRUE(blinks(text));
    EXPECT_TRUE(qev_gtk::caret_blinking(window));

    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return hidden(text); }));
    GtkWidget* other = focus(second);
    EXPECT_FALSE(hidden(text));  // the class leaves with the focus
    EXPECT_TRUE(blinks(other));
    // Checked again after the other field's full cycle, in which a timer still tied to the old
    // field could have hidden its caret.
    EXPECT_FALSE(hidden(text));
}

TEST_F(GtkCaretBlink, AnEditACursorMoveOrASelectionShowsTheCaret) {
    GtkWidget* text = focus(first);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return hidden(text); }));
    int at = 0;
    // `at` goes in as 0 and comes back as 4. The main loop does not run before the next check, so
    // the edit itself has to show the caret, not a later timer tick.
    gtk_editable_insert_text(GTK_EDITABLE(text), "jazz", -1, &at);
    EXPECT_FALSE(hidden(text));

    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return hidden(text); }));
    // Position 1 is inside "jazz", so this is a real move whether the insertion left the cursor at
    // 0 or at 4.
    gtk_editable_set_position(GTK_EDITABLE(text), 1);
    EXPECT_FALSE(hidden(text));

    // A selection shows no caret: nothing blinks until it is gone.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return hidden(text); }));
    gtk_editable_select_region(GTK_EDITABLE(text), 0, -1);
    EXPECT_FALSE(hidden(text));
    EXPECT_FALSE(qev_gtk::caret_blinking(window));
    // Equal bounds select nothing: the selection goes and the cursor stands at 2.
    gtk_editable_select_region(GTK_EDITABLE(text), 2, 2);
    EXPECT_TRUE(blinks(text));
}

TEST_F(GtkCaretBlink, AnEditableTextViewBlinksAndAReadOnlyOneDoesNot) {
    focus(view);
    ASSERT_TRUE(blinks(view));
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return hidden(view); }));
    gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "note", -1);
    EXPECT_FALSE(hidden(view));

    // A new buffer is followed too.
    const auto buffer = qev_gtk::ObjectRef<GtkTextBuffer>::adopt(gtk_text_buffer_new(nullptr));
    gtk_text_view_set_buffer(GTK_TEXT_VIEW(view), buffer.get());
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return hidden(view); }));
    // The text goes straight into the new buffer, so only a watch on that buffer can show the
    // caret again.
    gtk_text_buffer_insert_at_cursor(buffer.get(), "x", -1);
    EXPECT_FALSE(hidden(view));

    focus(read_only);
    EXPECT_FALSE(hidden(view));
    EXPECT_FALSE(qev_gtk::caret_blinking(window));
    EXPECT_FALSE(hidden(read_only));
}

TEST_F(GtkCaretBlink, UntouchedPastTheTimeoutTheCaretStaysShownUntilTheNextEdit) {
    // 300,000 microseconds, or 0.3 seconds, set before the focus arrives so that the first run of
    // blinking already uses it.
    qev_gtk::caret_blink_times().timeout_us = 300 * 1000;
    GtkWidget* text = focus(first);
    EXPECT_TRUE(blinks(text));
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] { return !qev_gtk::caret_blinking(window); }));
    // Blinking has to end in the shown phase; stopping while hidden would leave the field without
    // a caret.
    EXPECT_FALSE(hidden(text));

    int at = 0;
    gtk_editable_insert_text(GTK_EDITABLE(text), "a", -1, &at);
    EXPECT_TRUE(qev_gtk::caret_blinking(window));
    EXPECT_TRUE(blinks(text));
}

}  // namespace
