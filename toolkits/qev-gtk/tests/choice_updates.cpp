// Picker and text-area updates change the widgets in place and never echo
// back as node events; the text area's measure honours its line limits.
#include "lib/base/choice_updates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/kinds/widgets.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"

using qev_spec::PieceKind;

namespace {

using qev_core::tree::NodeEvent;
namespace picker = qev_spec::picker_update;
namespace area = qev_spec::text_area_update;

// Builds pickers and text areas through the toolkit, changes them with the update functions and
// checks the widgets' own state. The event sink collects every node event in one list, so a test
// can require that list to stay empty after an update and to hold exactly one entry after a change
// made on the widget directly, which stands for the user. Build results stay in held until the
// fixture is torn down, and tests work with the plain pointers. The free helpers turn a widget's
// contents into strings, with a star on the chosen option.
class GtkChoiceUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        // The node id is dropped because the tests compare only the events. The sink writes into
        // this fixture's list.
        qev_gtk::set_event_sink([this](uint64_t, NodeEvent e) { events.push_back(std::move(e)); });
    }
    void TearDown() override {
        // The references go first, while the backend state still exists. As a member, held would
        // otherwise be emptied only after the teardown.
        held.clear();
        qev_gtk::teardown_backend_state();
    }
    // The returned pointer is not an owning one; its reference sits in held, so it is good until
    // TearDown. A failed build gives null, which callers have to check for.
    template <class P>
    GtkWidget* make(qev_spec::NodeKind kind, const P& p) {
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), 7);
        if (!ref) return nullptr;
        held.push_back(*ref);
        return qev_gtk::as_widget(*ref);
    }
    GtkWidget* picker_of(qev_spec::PickerStyle style, std::vector<std::string> options,
                         int64_t selected) {
        qev_spec::PickerProps p;
        p.options = std::move(options);
        p.selected = selected;
        p.style = style;
        return make(PieceKind::Picker, p);
    }

    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    std::vector<qev_spec::WidgetRef> held;
    std::vector<NodeEvent> events;
};

using qev_gtk_test::children_of;

// Only for pickers made of toggle buttons, since each child is cast to one. Radio pickers and
// drop-downs go through shown_options.
std::vector<std::string> labels_and_active(GtkWidget* box) {
    std::vector<std::string> out;
    for (GtkWidget* c : children_of(box)) {
        const bool active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c));
        out.push_back(std::string(gtk_button_get_label(GTK_BUTTON(c))) + (active ? "*" : ""));
    }
    return out;
}

TEST_F(GtkChoiceUpdates, DropDownOptionsKeepTheSelectionWithinTheNewEnd) {
    // A selection of 2 is past the end of two options and moves to the last one, 1. No selection
    // stays none even when the list grows to four; clamping it like an index would wrongly select
    // 3. A selection that still fits is kept.
    const struct {
        uint64_t select;  // before the update; past the end: nothing selected
        std::vector<std::string> options;
        guint expected;
    } cases[] = {
        {2, {"a", "b"}, 1},
        {~uint64_t{0}, {"a", "b", "c", "d"}, GTK_INVALID_LIST_POSITION},
        {0, {"x", "y"}, 0},
    };
    for (const auto& c : cases) {
        GtkWidget* w = picker_of(qev_spec::PickerStyle::Dropdown, {"a", "b", "c"}, 0);
        ASSERT_TRUE(GTK_IS_DROP_DOWN(w));
        // The largest unsigned value becomes -1 in this cast, which is how a picker is told to
        // select nothing.
        EXPECT_TRUE(qev_gtk::update_picker(w, picker::Selected{static_cast<int64_t>(c.select)}));
        EXPECT_TRUE(qev_gtk::update_picker(w, picker::Options{c.options}));
        EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(w)), c.expected);
        EXPECT_EQ(g_list_model_get_n_items(gtk_drop_down_get_model(GTK_DROP_DOWN(w))),
                  c.options.size());
    }
    // Replacing the model and setting the selection both change the drop-down's selected property,
    // so this fails if an update lets such a change through as an event.
    EXPECT_TRUE(events.empty());
}

TEST_F(GtkChoiceUpdates, DropDownCreatedPastItsOptionsShowsNoSelection) {
    // With three options, 3 is the first index past the end. At build time such an index means no
    // selection and is not clamped, unlike a valid selection that a shorter list overtakes later.
    for (int64_t selected : {int64_t{3}, int64_t{7}, int64_t{-1}}) {
        GtkWidget* w = picker_of(qev_spec::PickerStyle::Dropdown, {"a", "b", "c"}, selected);
        ASSERT_TRUE(GTK_IS_DROP_DOWN(w));
        EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(w)), GTK_INVALID_LIST_POSITION)
            << selected;
        EXPECT_EQ(gtk_drop_down_get_selected_item(GTK_DROP_DOWN(w)), nullptr);
        // New options keep the drop-down without a selection.
        EXPECT_TRUE(qev_gtk::update_picker(w, picker::Options{{"x", "y"}}));
        EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(w)), GTK_INVALID_LIST_POSITION);
    }
    // The last valid index is the boundary on the other side and must be selected as given.
    GtkWidget* in_range = picker_of(qev_spec::PickerStyle::Dropdown, {"a", "b", "c"}, 2);
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(in_range)), 2u);
    EXPECT_TRUE(events.empty());
}

TEST_F(GtkChoiceUpdates, ToggleOptionsRelabelAppendAndRemoveKeepingTheActiveButton) {
    GtkWidget* box = picker_of(qev_spec::PickerStyle::Toggles, {"a", "b", "c"}, 1);
    ASSERT_TRUE(GTK_IS_BOX(box));
    // Five labels for three buttons: the first three are relabelled in place and two are added.
    // The active mark stays with position 1, whatever its new text.
    qev_gtk::update_choice(box, {"A", "B", "C", "D", "E"}, 7);
    EXPECT_EQ(labels_and_active(box), (std::vector<std::string>{"A", "B*", "C", "D", "E"}));
    qev_gtk::update_choice(box, {"one"}, 7);
    // The active button was among those removed, so the choice moves to the last one left, index
    // 0.
    EXPECT_EQ(labels_and_active(box), (std::vector<std::string>{"one*"}));
    EXPECT_TRUE(events.empty());

    // Appended buttons belong to the group and report the user's choice.
    qev_gtk::update_choice(box, {"p", "q", "r"}, 7);
    const auto buttons = children_of(box);
    ASSERT_EQ(buttons.size(), 3u);
    // Setting a button active outside an update stands for the user's click.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[2]), TRUE);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[0])));
    // Two buttons change state, one going off and one coming on, but only the newly chosen one may
    // report.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], NodeEvent(qev_core::tree::events::Selected{2}));
}

// The options a picker shows, in order, the selected or active one marked
// with "*", whatever its style.
std::vector<std::string> shown_options(GtkWidget* picker) {
    std::vector<std::string> out;
    if (GTK_IS_DROP_DOWN(picker)) {
        GListModel* model = gtk_drop_down_get_model(GTK_DROP_DOWN(picker));
        const guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(picker));
        for (guint i = 0; model != nullptr && i < g_list_model_get_n_items(model); ++i)
            out.push_back(std::string(gtk_string_list_get_string(GTK_STRING_LIST(model), i)) +
                          (i == selected ? "*" : ""));
        return out;
    }
    for (GtkWidget* c : children_of(picker)) {
        if (GTK_IS_TOGGLE_BUTTON(c))
            out.push_back(std::string(gtk_button_get_label(GTK_BUTTON(c))) +
                          (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c)) ? "*" : ""));
        else
            out.push_back(std::string(gtk_check_button_get_label(GTK_CHECK_BUTTON(c))) +
                          (gtk_check_button_get_active(GTK_CHECK_BUTTON(c)) ? "*" : ""));
    }
    return out;
}

// A picker whose options come after it is built (from a closure the core
// runs later) starts with none: it shows them when they come, with the
// selection it was built with or told since, and the user's choice among
// them is reported.
TEST_F(GtkChoiceUpdates, OptionsArrivingAfterTheBuildShowWithTheBoundSelection) {
    using Style = qev_spec::PickerStyle;
    // An update made before the options arrive wins over the built-in selection: built with 0 and
    // told 1, the picker must show Recents as chosen. The last case checks that -1 still means no
    // choice once there are options.
    const struct {
        Style style;
        int64_t built_with;
        std::optional<int64_t> told;  // a selection update before the options
        std::vector<std::string> expected;
    } cases[] = {
        {Style::Toggles, 0, {}, {"Favorites*", "Recents"}},
        {Style::Toggles, 1, {}, {"Favorites", "Recents*"}},
        {Style::Toggles, 0, 1, {"Favorites", "Recents*"}},
        {Style::Radio, 1, {}, {"Favorites", "Recents*"}},
        {static_cast<Style>(7), 0, 1, {"Favorites", "Recents*"}},
        {Style::Dropdown, 0, {}, {"Favorites*", "Recents"}},
        {Style::Dropdown, 0, 1, {"Favorites", "Recents*"}},
        {Style::Dropdown, -1, {}, {"Favorites", "Recents"}},
    };
    for (const auto& c : cases) {
        // All cases share one test body, so the trace names the case in which a check failed.
        SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(c.style) << ", built with "
                                        << c.built_with << ", told " << c.told.value_or(-1));
        GtkWidget* w = picker_of(c.style, {}, c.built_with);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(shown_options(w).empty());
        // There is no option to select yet, but the update must succeed and be remembered until
        // the options come.
        if (c.told) EXPECT_TRUE(qev_gtk::update_picker(w, picker::Selected{*c.told}));
        EXPECT_TRUE(qev_gtk::update_picker(w, picker::Options{{"Favorites", "Recents"}}));
        EXPECT_EQ(shown_options(w), c.expected);
        EXPECT_TRUE(events.empty()) << "the backend's own changes post nothing";
        // The rest acts on child buttons, which a drop-down picker does not offer.
        if (GTK_IS_DROP_DOWN(w)) continue;

        // The new buttons are one linked group whose choice the user makes.
        const auto buttons = children_of(w);
        ASSERT_EQ(buttons.size(), 2u);
        // The linked class joins the buttons visually and belongs to the toggle style alone.
        EXPECT_EQ(gtk_widget_has_css_class(w, "linked"), c.style == Style::Toggles);
        // This picks the button that is not active, since activating the current one again would
        // change nothing and post nothing. For an expected first entry of "Favorites*" it is 1.
        const size_t other = c.expected[0].ends_with("*") ? 1 : 0;
        if (GTK_IS_TOGGLE_BUTTON(buttons[other]))
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[other]), TRUE);
        else
            gtk_check_button_set_active(GTK_CHECK_BUTTON(buttons[other]), TRUE);
        // With two buttons, 1 - other is the one that was active, and the group must have switched
        // it off.
        EXPECT_EQ(shown_options(w)[1 - other].ends_with("*"), false) << "one group";
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0],
                  NodeEvent(qev_core::tree::events::Selected{static_cast<int64_t>(other)}));
        // The list is shared by all cases, and the next one expects it to start empty.
        events.clear();
    }
}

TEST_F(GtkChoiceUpdates, SelectingPastTheButtonsChangesNothingAndRadioSelectionIsQuiet) {
    GtkWidget* box = picker_of(qev_spec::PickerStyle::Toggles, {"a", "b", "c"}, 0);
    // An index without a button is ignored, not clamped, so the first button stays active.
    qev_gtk::select_choice(box, 9);
    EXPECT_EQ(labels_and_active(box), (std::vector<std::string>{"a*", "b", "c"}));

    GtkWidget* radios = picker_of(qev_spec::PickerStyle::Radio, {"a", "b"}, 0);
    // Switching a radio group toggles both buttons, and neither change may reach the event sink.
    qev_gtk::update_picker(radios, picker::Selected{1});
    const auto buttons = children_of(radios);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(buttons[1])));
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(buttons[0])));
    qev_gtk::update_choice(radios, {"x", "y", "z"}, 7);
    // The third radio button did not exist before the update, so its label shows that buttons are
    // also added for this style.
    EXPECT_STREQ(gtk_check_button_get_label(GTK_CHECK_BUTTON(children_of(radios)[2])), "z");
    EXPECT_TRUE(events.empty());

    // Widgets without picker state are left alone.
    GtkWidget* label = make(PieceKind::Divider, 0);
    // False tells the caller that the widget is not of the kind the update was meant for.
    EXPECT_FALSE(qev_gtk::select_choice(label, 0));
    EXPECT_FALSE(qev_gtk::update_text_area(label, area::Text{"x"}));
}

// The view is nested inside the widget, so it is searched for by type. A null result passes
// through the cast, and the caller asserts on it.
GtkTextView* text_view_in(GtkWidget* widget) {
    return reinterpret_cast<GtkTextView*>(qev_gtk_test::first_of_type(widget, GTK_TYPE_TEXT_VIEW));
}

// Looks at direct children only and returns null when there is no label among them.
GtkWidget* placeholder_in(GtkWidget* overlay) {
    for (GtkWidget* c : children_of(overlay))
        if (GTK_IS_LABEL(c)) return c;
    return nullptr;
}

// GTK returns a newly allocated string, so it is copied before being freed.
std::string text_of(GtkTextView* view) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

TEST_F(GtkChoiceUpdates, TextAreaTextIsWrittenOnlyWhenItDiffersAndPostsNoEvent) {
    qev_spec::TextAreaProps p;
    p.text = "same";
    p.placeholder = "Notes";
    GtkWidget* overlay = make(PieceKind::TextArea, p);
    GtkTextView* view = text_view_in(overlay);
    ASSERT_NE(view, nullptr);
    GtkWidget* placeholder = placeholder_in(overlay);
    ASSERT_NE(placeholder, nullptr);

    int changes = 0;
    // The swapped connection passes the counter as the first argument, so the handler needs no
    // buffer parameter. It counts real writes to the buffer, which the final text alone would not
    // reveal.
    g_signal_connect_swapped(gtk_text_view_get_buffer(view), "changed",
                             G_CALLBACK(+[](int* n) { ++*n; }), &changes);
    // The update succeeds without writing. Rewriting equal text would replace the buffer's
    // contents and could disturb the cursor.
    EXPECT_TRUE(qev_gtk::update_text_area(overlay, area::Text{"same"}));
    EXPECT_EQ(changes, 0);
    qev_gtk::update_text_area(overlay, area::Text{""});
    EXPECT_EQ(changes, 1);
    // The placeholder has to follow updates as well as typing: shown for empty text, hidden as
    // soon as there is some.
    EXPECT_TRUE(gtk_widget_get_visible(placeholder));
    qev_gtk::update_text_area(overlay, area::Text{"new text"});
    EXPECT_EQ(text_of(view), "new text");
    EXPECT_FALSE(gtk_widget_get_visible(placeholder));
    EXPECT_TRUE(events.empty());

    qev_gtk::update_text_area(overlay, area::Editable{0});
    EXPECT_FALSE(gtk_text_view_get_editable(view));
    // Typing still reports the text.
    gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(view), "!", -1);
    // One event shows that the updates did not leave reporting switched off.
    ASSERT_EQ(events.size(), 1u);
}

TEST_F(GtkChoiceUpdates, TextAreaMeasureKeepsWithinItsLineLimits) {
    // The line height depends on the font in use, so it is measured from a text view and not
    // written as a number. The probe is never given a parent, so its floating reference is sunk
    // and released by hand.
    GtkWidget* probe = gtk_text_view_new();
    g_object_ref_sink(probe);
    PangoLayout* layout = gtk_widget_create_pango_layout(probe, "Ag");
    int line = 0;
    pango_layout_get_pixel_size(layout, nullptr, &line);
    g_object_unref(layout);
    g_object_unref(probe);
    ASSERT_GT(line, 0);

    qev_spec::TextAreaProps tall;
    tall.min_lines = 3;
    const qev_core::Size a =
        qev_gtk::measure_text_area(make(PieceKind::TextArea, tall), {300.0, {}});
    EXPECT_EQ(a.width, 300.0);
    // Three lines are asked for although the text is empty. With a line of 17 pixels the height
    // must be at least 3 * 17 + 8 = 59.
    EXPECT_GE(a.height, 3.0 * line + 8);

    qev_spec::TextAreaProps capped;
    // Forty newlines make 41 lines, far more than the limit of two, so the limit decides the
    // height.
    capped.text = std::string(40, '\n');
    capped.min_lines = 1;
    capped.max_lines = 2;
    // The view measures the lines it has laid out, so it is shown first.
    GtkWidget* overlay = make(PieceKind::TextArea, capped);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), overlay);
    gtk_window_present(GTK_WINDOW(window));
    const auto capped_size = [&] { return qev_gtk::measure_text_area(overlay, {50.0, {}}); };
    // Layout happens in the main loop, so the size is measured again and again until it settles.
    // The checks below use a fresh measurement, which shows the actual size if it never did.
    qev_gtk_test::iterate_until([&] { return capped_size().height == 2.0 * line + 8; });
    const qev_core::Size b = capped_size();
    gtk_window_destroy(GTK_WINDOW(window));
    // Only 50 was offered, so the width is raised to the text area's minimum of 120.
    EXPECT_EQ(b.width, 120.0);
    EXPECT_EQ(b.height, 2.0 * line + 8);

    // A widget without text-area state.
    GtkWidget* other = make(PieceKind::Divider, 0);
    // Such a widget gets the offered width back with a fixed height of 44.
    EXPECT_EQ(qev_gtk::measure_text_area(other, {200.0, {}}), (qev_core::Size{200.0, 44.0}));
}

}  // namespace
