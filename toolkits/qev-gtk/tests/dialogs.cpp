// Modal dialogs under a real display: each answers once with a modal
// response to the first root, closes, and stays silent after the core
// completed its request. Dialogs are answered by emitting their "response"
// signal, as their buttons would.
#include "lib/windows/dialogs.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/state/backend_state.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using qev_core::PresentResponse;
using qev_core::tree::NodeEvent;
using qev_core::tree::events::ModalResponse;
using Role = qev_core::AlertButtonRole;

// Holds what the tests share: the record that dialogs are shown for, the events that reached the
// sink, and weak pointers to the opened message dialogs. A test presents a request by number,
// finds its dialog again through pending_dialog(), answers it, then drains the events with take().
class GtkDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        qev_gtk::set_event_sink([this](uint64_t target, NodeEvent e) {
            // Checked for each event as it arrives, so an answer sent to any other node fails the
            // test that caused it.
            EXPECT_EQ(target, qev_core::NodeId::first_root_target);
            events.push_back(std::move(e));
        });
    }
    void TearDown() override {
        // Tests that never call open_main_window() leave this null. The main loop then runs what
        // the destruction queued, before the record's root and the backend state go.
        if (main_window != nullptr) gtk_window_destroy(main_window);
        qev_gtk_test::run_pending();
        record.main_root.reset();
        qev_gtk::teardown_backend_state();
    }

    // A main window whose root the dialogs are shown over.
    GtkWindow* open_main_window() {
        main_window = GTK_WINDOW(gtk_window_new());
        // present_alert() is given only the record, so this root is its way to the window a dialog
        // becomes transient for. Tests that leave it unset expect no transient parent.
        record.main_root = qev_gtk::ObjectRef<GtkWidget>::retain(gtk_fixed_new());
        gtk_window_set_child(main_window, record.main_root.get());
        gtk_window_present(main_window);
        return main_window;
    }

    // The open alert or prompt window of the request; watched until disposed.
    GtkWidget* alert_window(uint64_t request) {
        GObject* dialog = qev_gtk::pending_dialog(request);
        EXPECT_TRUE(dialog != nullptr && ADW_IS_MESSAGE_DIALOG(dialog));
        // ASSERT macros cannot be used in a function that returns a value, so the failed
        // expectation is followed by a plain null return, and callers stop with ASSERT_NE.
        if (dialog == nullptr) return nullptr;
        // GObject writes null through the slot's address when the dialog is disposed. Each slot is
        // its own heap allocation because `watched` may move its elements as it grows, which would
        // leave GObject with a stale address.
        watched.push_back(std::make_unique<gpointer>(dialog));
        g_object_add_weak_pointer(dialog, watched.back().get());
        return GTK_WIDGET(dialog);
    }
    bool all_closed() {
        return qev_gtk_test::iterate_until([&] {
            // Slots are not removed, so this covers each dialog that alert_window() has returned
            // so far in the test.
            for (const auto& slot : watched)
                if (*slot != nullptr) return false;
            return true;
        });
    }
    // Leaves `events` empty, so the next call sees only what arrived in between; an empty second
    // result is how the tests prove silence.
    std::vector<NodeEvent> take() { return std::exchange(events, {}); }

    qev_gtk::BackendRecord record;
    GtkWindow* main_window = nullptr;
    std::vector<std::unique_ptr<gpointer>> watched;
    std::vector<NodeEvent> events;
};

using Events = std::vector<NodeEvent>;

void respond(GtkWidget* dialog, const char* id) {
    // Signal emission is synchronous: the handlers have run when this returns, so a test may call
    // take() without iterating the main loop.
    g_signal_emit_by_name(dialog, "response", id);
}

TEST_F(GtkDialogs, AlertAnswersItsChosenButtonOnceAndCloses) {
    GtkWindow* window = open_main_window();
    // As the toolkit's entry receives it.
    qev_gtk::present_alert(
        record, 7,
        qev::AnyValue::of(qev_core::PresentRequest(qev_core::AlertRequest{
            "Delete station?",
            "It leaves your favourites.",
            {{"OK", Role::Default}, {"Cancel", Role::Cancel}, {"Delete", Role::Destructive}}})));
    GtkWidget* dialog = alert_window(7);
    ASSERT_NE(dialog, nullptr);
    AdwMessageDialog* alert = ADW_MESSAGE_DIALOG(dialog);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_STREQ(adw_message_dialog_get_heading(alert), "Delete station?");
    EXPECT_STREQ(adw_message_dialog_get_body(alert), "It leaves your favourites.");
    // Response ids are the button positions written as text: OK is "0", Cancel "1" and Delete "2".
    // The roles then decide the rest: Cancel becomes the close response, Default the default one.
    EXPECT_STREQ(adw_message_dialog_get_response_label(alert, "2"), "Delete");
    EXPECT_STREQ(adw_message_dialog_get_close_response(alert), "1");
    EXPECT_STREQ(adw_message_dialog_get_default_response(alert), "0");
    EXPECT_EQ(adw_message_dialog_get_response_appearance(alert, "0"), ADW_RESPONSE_SUGGESTED);
    EXPECT_EQ(adw_message_dialog_get_response_appearance(alert, "2"), ADW_RESPONSE_DESTRUCTIVE);

    // Both answers are emitted before the main loop runs again, so the single event must come from
    // the request being settled, not from the dialog being gone. Id "1" comes back as button index
    // 1.
    respond(dialog, "1");
    respond(dialog, "2");  // a dialog answers once
    EXPECT_EQ(take(), (Events{ModalResponse{qev_core::ChosenButton{1}, 7}}));
    EXPECT_TRUE(all_closed());
    EXPECT_EQ(qev_gtk::pending_dialog(7), nullptr);
    // Asked again after the dialog is disposed, because closing could itself produce a response.
    EXPECT_TRUE(take().empty());
}

TEST_F(GtkDialogs, ClosingAnAlertGivesItsCancelButtonOrDismissed) {
    // Closing maps to the button with the Cancel role, here index 1. With two Default buttons, or
    // with no buttons, there is none to choose and the answer is Dismissed.
    const struct {
        std::vector<qev_core::AlertButton> buttons;
        PresentResponse expected;
    } cases[] = {
        {{{"OK", Role::Default}, {"Cancel", Role::Cancel}}, qev_core::ChosenButton{1}},
        {{{"OK", Role::Default}, {"Later", Role::Default}}, qev_core::Dismissed{}},
        {{}, qev_core::Dismissed{}},
    };
    // The cases use requests 20, 21 and 22, so an answer carrying the number of an earlier case
    // would not match.
    uint64_t request = 20;
    for (const auto& c : cases) {
        qev_gtk::present_alert(
            record, request,
            qev_core::PresentRequest(qev_core::AlertRequest{"Stop?", {}, c.buttons}));
        GtkWidget* dialog = alert_window(request);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);  // no main window
        gtk_window_close(GTK_WINDOW(dialog));                                  // as Escape does
        // Read without iterating the main loop, so the answer has to be sent during the close call
        // itself.
        EXPECT_EQ(take(), (Events{ModalResponse{c.expected, request}})) << request;
        ++request;
    }
    EXPECT_TRUE(all_closed());
    EXPECT_TRUE(take().empty());
}

TEST_F(GtkDialogs, PromptConfirmedAnswersTheEntryTextAndCancelledIsDismissed) {
    // The second field, left empty, is optional; the third and fourth are expected back as the
    // entry's placeholder and its initial text.
    const qev_core::PromptRequest prompt{"Rename",  std::nullopt, "Name",
                                         "Jazz FM", "Rename",     "Cancel"};
    qev_gtk::present_alert(record, 3, qev_core::PresentRequest(prompt));
    GtkWidget* dialog = alert_window(3);
    ASSERT_NE(dialog, nullptr);
    auto* entry = GTK_ENTRY(adw_message_dialog_get_extra_child(ADW_MESSAGE_DIALOG(dialog)));
    // The cast above does not stop the test on a wrong type, so the type is asserted before the
    // entry is used.
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_STREQ(gtk_entry_get_placeholder_text(entry), "Name");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Jazz FM");
    // Enter confirms only through two settings together: the entry activates the window's default
    // widget, and the dialog's default response is "ok".
    EXPECT_TRUE(gtk_entry_get_activates_default(entry));
    EXPECT_STREQ(adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(dialog)), "ok");
    // Changed after the dialog is shown, so the expected answer can only come from reading the
    // entry at confirmation, not from the request's "Jazz FM".
    gtk_editable_set_text(GTK_EDITABLE(entry), "Jazz FM Late");
    // Enter in the entry's text confirms through the default response.
    g_signal_emit_by_name(gtk_editable_get_delegate(GTK_EDITABLE(entry)), "activate");
    // This path goes through the default widget rather than a direct response signal, so the test
    // iterates until the event arrives.
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] { return !events.empty(); }));
    EXPECT_EQ(take(), (Events{ModalResponse{qev_core::EnteredText{"Jazz FM Late"}, 3}}));

    qev_gtk::present_alert(record, 4, qev_core::PresentRequest(prompt));
    GtkWidget* second = alert_window(4);
    ASSERT_NE(second, nullptr);
    // The entry still holds "Jazz FM" here; cancelling must drop that text and answer Dismissed
    // rather than EnteredText.
    respond(second, "cancel");
    EXPECT_EQ(take(), (Events{ModalResponse{qev_core::Dismissed{}, 4}}));
    EXPECT_TRUE(all_closed());
}

TEST_F(GtkDialogs, CompletingFromTheCoreDismissesOnceClosesAndSilencesTheDialog) {
    qev_gtk::present_alert(record, 9,
                           qev_core::PresentRequest(
                               qev_core::AlertRequest{"Quit?", {}, {{"Quit", Role::Destructive}}}));
    GtkWidget* dialog = alert_window(9);
    ASSERT_NE(dialog, nullptr);
    // Completion may drop the last other reference to the dialog; this one keeps the pointer valid
    // for the late respond() below.
    auto held = qev_gtk::ObjectRef<GtkWidget>::retain(dialog);  // to answer it after completion
    qev_gtk::complete_pending(9);
    // The completion itself answers Dismissed, although the alert has no Cancel button.
    EXPECT_EQ(take(), (Events{ModalResponse{qev_core::Dismissed{}, 9}}));
    EXPECT_EQ(qev_gtk::pending_dialog(9), nullptr);
    // "0" is the id of the real Quit button, so a request still open would answer ChosenButton{0}.
    respond(dialog, "0");
    qev_gtk::complete_pending(9);  // nothing is pending any more
    EXPECT_TRUE(take().empty());
    // Released before all_closed(), since a reference held here could keep the dialog from being
    // disposed and its watched slot from becoming null.
    held.reset();
    EXPECT_TRUE(all_closed());
    EXPECT_TRUE(take().empty());
}

// The patterns of a file filter, from its serialised form.
std::vector<std::string> filter_patterns(GtkFileFilter* filter) {
    std::vector<std::string> patterns;
    GVariant* form = gtk_file_filter_to_gvariant(filter);
    // The serialised filter is a pair: child 0 is the name, child 1 the array of rules, each a
    // kind and a text.
    GVariant* rules = g_variant_get_child_value(form, 1);
    for (gsize i = 0; i < g_variant_n_children(rules); ++i) {
        guint32 kind = 0;
        const char* text = nullptr;
        // The "&s" format borrows the string from the variant, so it must be copied before the
        // variants are released.
        g_variant_get_child(rules, i, "(u&s)", &kind, &text);
        // Kind 0 marks a glob pattern; rules of other kinds, such as MIME types, are skipped.
        if (kind == 0) patterns.emplace_back(text);
    }
    g_variant_unref(rules);
    g_variant_unref(form);
    return patterns;
}

TEST_F(GtkDialogs, OpenFileDialogHasItsTitleAndOneFilterPerFileFilter) {
    GtkWindow* window = open_main_window();
    qev_gtk::present_alert(
        record, 11,
        qev_core::PresentRequest(qev_core::OpenFileRequest{
            "Import playlist", {{"Playlists", {"m3u", "pls"}}, {"Images", {"png"}}}}));
    // A native chooser is neither a widget nor an AdwMessageDialog, so it is fetched directly and
    // alert_window() cannot be used for it.
    GObject* chooser = qev_gtk::pending_dialog(11);
    ASSERT_TRUE(chooser != nullptr && GTK_IS_FILE_CHOOSER_NATIVE(chooser));
    EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(chooser)), "Import playlist");
    EXPECT_TRUE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(chooser)));
    EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(chooser)), window);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
    GListModel* filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(chooser));
    ASSERT_EQ(g_list_model_get_n_items(filters), 2u);
    // Each extension becomes a glob, "m3u" giving "*.m3u", and the order of filters and patterns
    // follows the request.
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"Playlists", {"*.m3u", "*.pls"}}, {"Images", {"*.png"}}};
    for (guint i = 0; i < 2; ++i) {
        auto* filter = GTK_FILE_FILTER(g_list_model_get_item(filters, i));
        EXPECT_STREQ(gtk_file_filter_get_name(filter), expected[i].first);
        EXPECT_EQ(filter_patterns(filter), expected[i].second);
        // g_list_model_get_item() returns a new reference, as does the call that returned the
        // model, so both are released here.
        g_object_unref(filter);
    }
    g_object_unref(filters);

    g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_CANCEL);
    EXPECT_EQ(take(), (Events{ModalResponse{qev_core::Dismissed{}, 11}}));
    EXPECT_EQ(qev_gtk::pending_dialog(11), nullptr);
}

// The path the chooser would answer now, once it has settled one.
std::string chosen_path(GObject* chooser) {
    std::string chosen;
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser));
        // The chooser may not have a file yet; returning false keeps the main loop iterating until
        // it does.
        if (file == nullptr) return false;
        char* path = g_file_get_path(file);
        // A file without a local path gives null, which leaves `chosen` empty and the polling
        // going.
        if (path != nullptr) chosen = path;
        g_free(path);
        g_object_unref(file);
        return !chosen.empty();
    }));
    // Still empty if the wait ran out, and the caller's check of the path's ending then fails too.
    return chosen;
}

TEST_F(GtkDialogs, SaveDialogAnswersTheChosenPathUnlessTheCoreCompletedIt) {
    open_main_window();
    const qev_core::SaveFileRequest save{"Export", "favourites.m3u", {}};
    // Request 12 is accepted while pending; request 13 is completed by the core first and accepted
    // afterwards.
    for (const bool completed_first : {false, true}) {
        const uint64_t request = completed_first ? 13 : 12;
        qev_gtk::present_alert(record, request, qev_core::PresentRequest(save));
        GObject* chooser = qev_gtk::pending_dialog(request);
        ASSERT_TRUE(chooser != nullptr && GTK_IS_FILE_CHOOSER(chooser));
        // Keeps the chooser valid for the response below even after completion has ended the
        // request.
        auto held = qev_gtk::ObjectRef<GObject>::retain(chooser);
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
                  GTK_FILE_CHOOSER_ACTION_SAVE);
        GListModel* filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(chooser));
        // An empty filter list in the request gives an empty model.
        EXPECT_EQ(g_list_model_get_n_items(filters), 0u);
        g_object_unref(filters);
        const std::string path = chosen_path(chooser);
        EXPECT_TRUE(path.ends_with("/favourites.m3u")) << path;
        if (completed_first) qev_gtk::complete_pending(request);
        g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_ACCEPT);
        if (completed_first) {
            // This covers both the completion and the late accept. Unlike an alert, which answers
            // Dismissed when the core completes it, the chooser is expected to send nothing at
            // all.
            EXPECT_TRUE(take().empty());
        } else {
            EXPECT_EQ(take(), (Events{ModalResponse{qev_core::ChosenPaths{{path}}, request}}));
        }
    }
}

TEST_F(GtkDialogs, AValueThatIsNoPresentationRequestShowsNothingAndWarnsOnce) {
    // Created before the calls, so that it is in place when the warning is logged.
    qev_test::LogCapture capture;
    qev_gtk::present_alert(record, 30, qev::AnyValue::of(std::string("Delete?")));
    // An empty value is refused like one of the wrong type, but the single message expected below
    // names only request 30: the second refusal adds no warning.
    qev_gtk::present_alert(record, 31, qev::AnyValue{});
    EXPECT_EQ(qev_gtk::pending_dialog(30), nullptr);
    EXPECT_EQ(capture.messages("qev_gtk"),
              (std::vector<std::string>{
                  "presentation 30 carries no presentation request; nothing is shown"}));
    EXPECT_TRUE(take().empty());
}

}  // namespace
