// Property application: compare before write, tolerances, the echo flag,
// type gates, renderer dispatch, label styling and leaf measurement.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/kinds/apply_props.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/nav/inspector_host.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"

using qev_spec::PieceKind;

namespace {

namespace tree = qev_core::tree;

// A plain signal handler cannot capture a fixture, so the count lives at namespace scope. It
// outlives a test, so each use sets it to 0 first.
int notifications = 0;
void count_notify(GObject*, GParamSpec*, gpointer) {
    ++notifications;
}

// The renderer of an add-on kind, recording its updates.
std::vector<std::string>& renderer_calls() {
    // The list is created on first use and shared by the whole process, so a test that compares it
    // must clear it first.
    static std::vector<std::string> calls;
    return calls;
}
qev_spec::WidgetRef create_media(qev_spec::ToolkitBackend&, qev::AnyRef, uint64_t) {
    return qev_gtk::widget_ref(gtk_label_new("media"));
}
void update_media(qev_spec::ToolkitBackend&, const qev_spec::WidgetRef&, qev::AnyRef update) {
    // The update arrives with its type erased, so the recorded text tells whether the int the test
    // passed came through as an int: passing 5 records "update int".
    renderer_calls().push_back(update.get_if<int>() != nullptr ? "update int" : "update other");
}

class GtkApplyProps : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        // The sink captures the fixture, so it must be gone before the fixture is. TearDown tears
        // down the backend state that events go through while `events` still exists.
        qev_gtk::set_event_sink(
            [this](uint64_t, tree::NodeEvent e) { events.push_back(std::move(e)); });
        toolkit.record().renderers.insert(
            qev_spec::Renderer{"qev.piece.media", &create_media, &update_media, nullptr, nullptr});
    }
    void TearDown() override {
        // The test's widget references go first, then the backend state; the toolkit, a member, is
        // destroyed only after both.
        held.clear();
        qev_gtk::teardown_backend_state();
    }
    // Builds a widget through the same entry point for built-in and add-on kinds. The result is
    // dereferenced unchecked, so the kind must be one that build_widget can build from props of
    // type P.
    template <class P>
    qev_spec::WidgetRef make(qev_spec::NodeKind kind, const P& p) {
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), 9);
        // Keeps a reference until TearDown, so that raw GtkWidget pointers taken from the result
        // stay usable for the rest of the test, even after the widget loses its parent.
        held.push_back(*ref);
        return *ref;
    }
    // The update is erased with exactly the type U, so callers wrap an alternative in its variant:
    // LabelUpdate{Text{...}}, not Text{...} alone. A mismatched U is how the type gate is tested.
    template <class U>
    void apply(const qev_spec::WidgetRef& w, qev_spec::NodeKind kind, const U& update) {
        qev_gtk::apply_props(toolkit, w, kind, qev::AnyRef::to(update));
    }
    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    std::vector<qev_spec::WidgetRef> held;
    std::vector<tree::NodeEvent> events;
};

// Each part first applies a value equal or very close to the current one and then, where it
// matters, one that differs enough, so that both sides of the comparison are seen.
TEST_F(GtkApplyProps, WritesOnlyRealChanges) {
    auto label = make(PieceKind::Label, qev_spec::LabelProps{.text = "same"});
    g_signal_connect(label.get(), "notify::label", G_CALLBACK(&count_notify), nullptr);
    // Zeroed after the widget is built and the handler connected, so only the updates below are
    // counted.
    notifications = 0;
    apply(label, PieceKind::Label, qev_spec::LabelUpdate{qev_spec::label_update::Text{"same"}});
    EXPECT_EQ(notifications, 0);
    apply(label, PieceKind::Label, qev_spec::LabelUpdate{qev_spec::label_update::Text{"new"}});
    EXPECT_EQ(notifications, 1);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(qev_gtk::as_widget(label))), "new");

    auto slider = make(PieceKind::Slider, qev_spec::SliderProps{std::nullopt, 0.5, 0, 1});
    GtkRange* range = GTK_RANGE(qev_gtk::as_widget(slider));
    struct Step {
        double to, expected;
    };
    for (Step s : {Step{0.5005, 0.5}, Step{0.502, 0.502}})
        apply(slider, PieceKind::Slider,
              qev_spec::SliderUpdate{qev_spec::slider_update::Value{s.to}});
    EXPECT_DOUBLE_EQ(gtk_range_get_value(range), 0.502);

    auto bar = make(PieceKind::Progress, qev_spec::ProgressProps{0.5});
    GtkProgressBar* progress = GTK_PROGRESS_BAR(qev_gtk::as_widget(bar));
    // The tolerance lies between the two steps: 0.50005 is 0.00005 away from 0.5 and is dropped,
    // while 0.5002 is 0.0002 away and is written.
    apply(bar, PieceKind::Progress,
          qev_spec::ProgressUpdate{qev_spec::progress_update::Value{0.50005}});
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progress), 0.5);
    apply(bar, PieceKind::Progress,
          qev_spec::ProgressUpdate{qev_spec::progress_update::Value{0.5002}});
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progress), 0.5002);
    // Going indeterminate must not touch the fraction, which stays at the last written 0.5002.
    apply(bar, PieceKind::Progress,
          qev_spec::ProgressUpdate{qev_spec::progress_update::Indeterminate{}});
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progress), 0.5002);
    // A spinner ignores values: the class check fails.
    auto spinner = make(PieceKind::Progress, qev_spec::ProgressProps{});
    apply(spinner, PieceKind::Progress,
          qev_spec::ProgressUpdate{qev_spec::progress_update::Value{0.3}});

    auto toggle = make(PieceKind::Toggle, qev_spec::ToggleProps{true});
    // Building the widget may already have reported something; clearing here ties the check to the
    // update alone. The toggle is already on, so turning it on again reports nothing.
    events.clear();
    apply(toggle, PieceKind::Toggle, qev_spec::ToggleUpdate{qev_spec::toggle_update::On{1}});
    EXPECT_TRUE(events.empty());
}

// An echo is the user's own input coming back as an update. Writing it would replace what was
// typed since and move the cursor, so the flag has to win over the text comparison.
TEST_F(GtkApplyProps, EchoedTextLeavesTheEntryAndItsCursor) {
    auto entry = make(PieceKind::TextField, qev_spec::TextFieldProps{"typed"});
    GtkEditable* editable = GTK_EDITABLE(qev_gtk::as_widget(entry));
    gtk_editable_set_position(editable, 2);
    events.clear();
    // The text differs from the entry's on purpose: with equal texts the comparison alone would
    // prevent the write, and the flag would go untested.
    apply(entry, PieceKind::TextField,
          qev_spec::TextFieldUpdate{qev_spec::text_field_update::Text{"other", true}});
    EXPECT_STREQ(gtk_editable_get_text(editable), "typed");
    EXPECT_EQ(gtk_editable_get_position(editable), 2);
    EXPECT_TRUE(events.empty());
    apply(entry, PieceKind::TextField,
          qev_spec::TextFieldUpdate{qev_spec::text_field_update::Text{"typed", false}});
    EXPECT_TRUE(events.empty());  // same text: no write, no event
    apply(entry, PieceKind::TextField,
          qev_spec::TextFieldUpdate{qev_spec::text_field_update::Text{"set", false}});
    EXPECT_STREQ(gtk_editable_get_text(editable), "set");
    EXPECT_TRUE(events.empty());  // the backend's own write is not the user's input
    // Setting the text directly on the widget bypasses apply_props and so stands for typing.
    // Replacing text can report more than one change, so only the last event is compared.
    gtk_editable_set_text(editable, "user");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), tree::NodeEvent(tree::events::TextChanged{"user"}));
}

// An update whose type does not belong to the kind must be dropped, not read as something else; a
// named kind goes to the renderer registered under that name.
TEST_F(GtkApplyProps, TypeGatesAndRenderers) {
    renderer_calls().clear();
    auto label = make(PieceKind::Label, qev_spec::LabelProps{.text = "keep"});
    // A button's update sent to a label: both have a text to set, yet the label must keep its own.
    apply(label, PieceKind::Label, qev_spec::ButtonUpdate{qev_spec::button_update::Label{"no"}});
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(qev_gtk::as_widget(label))), "keep");
    auto media = make(qev_spec::NodeKind::named("qev.piece.media"), qev_spec::LabelProps{});
    apply(media, qev_spec::NodeKind::named("qev.piece.media"), 5);
    apply(media, qev_spec::NodeKind::named("qev.piece.nothing"), 5);  // no renderer: nothing
    // Exactly one entry proves both points: the registered renderer ran once with an int, and the
    // unregistered name did not fall through to it.
    EXPECT_EQ(renderer_calls(), (std::vector<std::string>{"update int"}));
}

// The three updates build on each other: runs turn the label to markup, a font change restyles the
// same runs, and an empty run list returns it to plain text in that font.
TEST_F(GtkApplyProps, LabelRunsFontsAndBackToPlain) {
    auto ref = make(PieceKind::Label, qev_spec::LabelProps{.text = "Hello world"});
    GtkLabel* label = GTK_LABEL(qev_gtk::as_widget(ref));
    qev_spec::TextRun bold;
    // The run ends before byte 5, so it covers "Hello" and leaves the space outside the bold tag.
    bold.end = 5;
    bold.font.weight = 6;
    apply(ref, PieceKind::Label,
          qev_spec::LabelUpdate{qev_spec::label_update::Runs{
              "Hello world", qev::AnyValue::of(std::vector<qev_spec::TextRun>{bold})}});
    EXPECT_TRUE(gtk_label_get_use_markup(label));
    // Markup sizes are in 1024ths of a point: 13312 is 13 points, and the 26624 of the later font
    // is 26.
    EXPECT_STREQ(gtk_label_get_label(label),
                 "<span size=\"13312\" weight=\"400\"><b>Hello</b> world</span>");
    qev_spec::LabelFont big;
    big.preset = qev_spec::TextStyle::Display;
    // Only the font is sent, yet "Hello" must stay bold: the markup is rebuilt from the text and
    // runs of the earlier update, which therefore have to be remembered.
    apply(ref, PieceKind::Label,
          qev_spec::LabelUpdate{qev_spec::label_update::Font{qev::AnyValue::of(big)}});
    EXPECT_STREQ(gtk_label_get_label(label),
                 "<span size=\"26624\" weight=\"400\"><b>Hello</b> world</span>");
    apply(ref, PieceKind::Label,
          qev_spec::LabelUpdate{qev_spec::label_update::Runs{
              "Hello world", qev::AnyValue::of(std::vector<qev_spec::TextRun>{})}});
    EXPECT_FALSE(gtk_label_get_use_markup(label));
    EXPECT_STREQ(gtk_label_get_text(label), "Hello world");
    // Without markup the font moves to label attributes, and 26624 shows that the font update
    // survived the change of runs. The end index 4294967295 means up to the end of the text. The
    // returned string is the caller's to free.
    char* attributes = pango_attr_list_to_string(gtk_label_get_attributes(label));
    EXPECT_STREQ(attributes, "0 4294967295 size 26624\n0 4294967295 weight normal");
    g_free(attributes);
}

// 100 KB that Pango's line breaking takes minutes over: combining marks on
// one letter, then four-byte emoji.
std::string hostile_text() {
    // One byte plus 25,000 two-byte marks make 50,001 bytes, then 12,500 four-byte emoji bring the
    // total to 100,001. In the first half every character after the letter therefore starts at an
    // odd offset.
    std::string text = "a";
    while (text.size() < 50'000) text += "\xCC\x81";
    while (text.size() < 100'000) text += "\xF0\x9F\x8E\xB5";
    return text;
}

TEST_F(GtkApplyProps, LabelsAreGivenABoundedPrefixOfAnyText) {
    // Two-byte marks start at odd offsets, so a cut at 4096 would split one. The last whole
    // character ends at 4095, and the three-byte ellipsis makes the shown text 4098 bytes.
    const std::string text = hostile_text();
    // The first whole characters within 4 KiB, then an ellipsis.
    const std::string shown = text.substr(0, 4095) + "\u2026";
    auto text_of = [](const qev_spec::WidgetRef& w) {
        return std::string(gtk_label_get_text(GTK_LABEL(qev_gtk::as_widget(w))));
    };
    // Sizes before texts: a failure would otherwise print 100 KB.
    auto created = make(PieceKind::Label, qev_spec::LabelProps{.text = text});
    ASSERT_EQ(text_of(created).size(), shown.size()) << "at creation";
    EXPECT_TRUE(text_of(created) == shown);

    auto updated = make(PieceKind::Label, qev_spec::LabelProps{.text = "short"});
    apply(updated, PieceKind::Label, qev_spec::LabelUpdate{qev_spec::label_update::Text{text}});
    ASSERT_EQ(text_of(updated).size(), shown.size()) << "by a text update";
    EXPECT_TRUE(text_of(updated) == shown);

    // Styled: a run across the cut ends at it, a run after it is left out,
    // and the ellipsis is plain.
    qev_spec::TextRun across, after;
    // Both run borders are odd and so fall between marks. The cut at 4095 leaves 4095 - 4001 = 94
    // bytes of this run, the length expected in the markup below.
    across.start = 4001;
    across.end = 5001;
    across.font.weight = 6;
    // This run covers a single mark beyond the cut. Its underline would show as a u tag if the run
    // were kept.
    after.start = 6001;
    after.end = 6003;
    after.underline = true;
    auto styled = make(PieceKind::Label, qev_spec::LabelProps{.text = "short"});
    apply(styled, PieceKind::Label,
          qev_spec::LabelUpdate{qev_spec::label_update::Runs{
              text, qev::AnyValue::of(std::vector<qev_spec::TextRun>{across, after})}});
    const std::string markup = gtk_label_get_label(GTK_LABEL(qev_gtk::as_widget(styled)));
    // The 4098 shown bytes and a few tags stay under 5000; a larger size would mean that the uncut
    // text got into the markup.
    ASSERT_LT(markup.size(), 5000u);
    // The bold tag closes before the ellipsis, so the ellipsis takes the label's base style and
    // not that of the run it interrupts.
    EXPECT_TRUE(markup.ends_with("<b>" + text.substr(4001, 94) + "</b>\u2026</span>"));
    EXPECT_EQ(markup.find("<u>"), std::string::npos);
    EXPECT_TRUE(text_of(styled) == shown);

    // The long label measures as its shown text does.
    auto reference = make(PieceKind::Label, qev_spec::LabelProps{.text = shown});
    // The reference's own text is 4098 bytes and so over the bound too, but cutting it at 4095 and
    // adding an ellipsis gives the same string again. All three labels thus show equal text.
    const qev_core::Size natural = qev_gtk::measure_label(toolkit, reference, PieceKind::Label, {});
    for (const auto& label : {created, updated}) {
        EXPECT_EQ(qev_gtk::measure_label(toolkit, label, PieceKind::Label, {}), natural);
        EXPECT_EQ(
            qev_gtk::measure_label(toolkit, label, PieceKind::Label, {300.0, std::nullopt}),
            qev_gtk::measure_label(toolkit, reference, PieceKind::Label, {300.0, std::nullopt}));
    }

    // A text within the bound is shown whole.
    const std::string fits = text.substr(0, 4095);
    // The same 4095 bytes without anything after them need no ellipsis. The label showed a cut
    // text before, so this also checks that the earlier cut leaves nothing behind.
    apply(updated, PieceKind::Label, qev_spec::LabelUpdate{qev_spec::label_update::Text{fits}});
    EXPECT_TRUE(text_of(updated) == fits);
}

// Measured sizes are kept by what they depend on: a label measured again
// after its text, font or line limit changed measures as a new label with
// those would.
TEST_F(GtkApplyProps, AMeasuredLabelFollowsItsTextFontAndLineLimit) {
    // An absent width asks for the natural size; 60 forces the text to wrap or be cut.
    const auto measured = [&](const qev_spec::WidgetRef& label, std::optional<double> width) {
        return qev_gtk::measure_label(toolkit, label, PieceKind::Label, {width, std::nullopt});
    };
    const std::string wide = "A station name long enough to be cut at sixty pixels";
    qev_spec::LabelFont heading;
    heading.preset = qev_spec::TextStyle::Display;
    qev_spec::LabelProps one_line{.text = wide};
    one_line.max_lines = 1;
    const struct {
        const char* name;
        qev_spec::LabelProps props;
    } cases[] = {{"another text", qev_spec::LabelProps{.text = "Short"}},
                 {"another font", qev_spec::LabelProps{.font = heading, .text = wide}},
                 {"a line limit", one_line}};
    for (const auto& c : cases) {
        auto label = make(PieceKind::Label, qev_spec::LabelProps{.text = wide});
        // The label is measured at both widths before it changes, so that sizes are already kept
        // for it and an outdated one would be returned if the change went unnoticed.
        const qev_core::Size before = measured(label, 60.0);
        (void)measured(label, std::nullopt);
        // Sent in every case. For the font and line limit cases the text is the one the label
        // already has, so only the later step changes anything.
        apply(label, PieceKind::Label,
              qev_spec::LabelUpdate{qev_spec::label_update::Text{c.props.text}});
        if (c.props.font != qev_spec::LabelFont{})
            apply(label, PieceKind::Label,
                  qev_spec::LabelUpdate{
                      qev_spec::label_update::Font{qev::AnyValue::of(c.props.font)}});
        // The limit is set on the GTK label directly, past apply_props, so the measure has to
        // notice it from the label's own state. The ellipsis mode is set along with it because GTK
        // applies a line count only to a label that is ellipsized.
        if (c.props.max_lines != 0) {
            GtkLabel* gtk_label = GTK_LABEL(qev_gtk::as_widget(label));
            gtk_label_set_lines(gtk_label, 1);
            gtk_label_set_ellipsize(gtk_label, PANGO_ELLIPSIZE_END);
        }
        auto fresh = make(PieceKind::Label, c.props);
        for (std::optional<double> width : {std::optional<double>(60.0), std::optional<double>()}) {
            EXPECT_EQ(measured(label, width), measured(fresh, width)) << c.name;
        }
        // Guards the comparison above: if the change did not alter the size at 60 pixels, an
        // outdated size would pass as correct.
        EXPECT_NE(measured(label, 60.0), before) << c.name;
    }
}

// A one-line label is cut with an ellipsis only while its frame is narrower
// than its text. Drawn whole, it draws the layout its measure shaped, so a
// new text is shaped once; a longer text is cut even where its frame stays
// as it was. It measures as a label never placed does, whatever its state.
TEST_F(GtkApplyProps, AOneLineLabelIsCutOnlyWhileItsFrameIsNarrowerThanItsText) {
    const std::string short_text = "Rock FM Rosario";
    const std::string long_text = short_text + " and the Rotterdam Express at night";
    qev_spec::LabelProps one_line{.text = short_text};
    one_line.max_lines = 1;
    auto label_ref = make(PieceKind::Label, one_line);
    GtkWidget* label = qev_gtk::as_widget(label_ref);
    const auto measured = [&](std::optional<double> width = std::nullopt) {
        return qev_gtk::measure_label(toolkit, label_ref, PieceKind::Label, {width, std::nullopt});
    };
    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), fixed);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 100);
    qev_gtk::attach_child(fixed, label, 0);
    // The frame is given exactly the measured size, so the first text fits with nothing to spare
    // and later texts are judged against that width.
    const qev_core::Size first = measured();
    qev_gtk::move_child(label, qev_core::Rect{0, 0, first.width, first.height});
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(qev_gtk_test::await_frames(label));

    // Asks the label each time, because the label owns its layout and may replace it whenever its
    // text or size changes.
    const auto drawn = [&] { return gtk_label_get_layout(GTK_LABEL(label)); };
    const auto cut = [&] { return pango_layout_is_ellipsized(drawn()) != 0; };
    const auto set_text = [&](const std::string& text) {
        apply(label_ref, PieceKind::Label,
              qev_spec::LabelUpdate{qev_spec::label_update::Text{text}});
    };

    // Another short text in the same frame: drawn with the lines its
    // measure laid out, without a width.
    set_text("Rock FM Roma");
    const qev_core::Size roma = measured();
    PangoLayout* shaped = drawn();
    // The serial changes when a layout is modified, so an equal serial after drawing means that
    // the lines shaped by the measure were used as they were.
    const guint serial = pango_layout_get_serial(shaped);
    // Marks the object itself: a new layout could be allocated at the old address, which a pointer
    // comparison would miss, but it would not carry this mark.
    g_object_set_data(G_OBJECT(shaped), "measured", GINT_TO_POINTER(1));
    ASSERT_TRUE(qev_gtk_test::await_frames(label));
    EXPECT_TRUE(g_object_get_data(G_OBJECT(drawn()), "measured") != nullptr &&
                pango_layout_get_serial(drawn()) == serial)
        << "laid out again after its measure";
    // A Pango width of -1 means that no width is set, so the layout neither wraps nor ellipsizes.
    EXPECT_EQ(pango_layout_get_width(drawn()), -1);
    EXPECT_FALSE(cut());

    // A longer text than the frame holds, the frame left as it was.
    set_text(long_text);
    // Measuring reports the room the whole text needs and leaves the frame alone, so the label now
    // has a frame narrower than its text.
    const qev_core::Size wide = measured();
    ASSERT_GT(wide.width, roma.width);
    ASSERT_TRUE(qev_gtk_test::await_frames(label));
    EXPECT_TRUE(cut()) << "a text longer than its frame is drawn whole";

    // Widened to hold it, then narrowed below it.
    qev_gtk::move_child(label, qev_core::Rect{0, 0, wide.width, wide.height});
    ASSERT_TRUE(qev_gtk_test::await_frames(label));
    EXPECT_FALSE(cut());
    // Half the needed width is certainly too narrow. The label was just drawn whole, so this
    // checks the way back from uncut to cut.
    qev_gtk::move_child(label, qev_core::Rect{0, 0, wide.width / 2, wide.height});
    ASSERT_TRUE(qev_gtk_test::await_frames(label));
    EXPECT_TRUE(cut());

    // Drawn whole or cut, it measures as GTK measures a label of its style
    // with the text on one line. A paragraph break still measures as a
    // second line.
    const auto gtk_natural = [&](const char* text) {
        // The reference has no line limit and is measured by GTK itself, not by measure_label, so
        // the expected size is independent of the code under test.
        GtkWidget* reference =
            qev_gtk::as_widget(make(PieceKind::Label, qev_spec::LabelProps{.text = text}));
        int minimum = 0, width = 0, height = 0;
        gtk_widget_measure(reference, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &width, nullptr,
                           nullptr);
        // A size of -1 for the other axis asks for the height without a width constraint, which
        // keeps a text without breaks on one line. The minimum is overwritten and not used.
        gtk_widget_measure(reference, GTK_ORIENTATION_VERTICAL, -1, &minimum, &height, nullptr,
                           nullptr);
        return qev_core::Size{static_cast<double>(width), static_cast<double>(height)};
    };
    // The texts mix Latin with Arabic, Chinese, and a flag emoji, where several fonts can share a
    // line and affect its width and height.
    for (const char* text :
         {"Rock Online Rotterdam", "\u0631\u0627\u062f\u064a\u0648 Rosario",
          "World 24 \u5317\u4eac Live", "\U0001F1E8\U0001F1E6 Canada \u00b7 OPUS"}) {
        // 500 is wider than any of these texts needs, so this measure is taken with the label free
        // to be drawn whole.
        qev_gtk::move_child(label, qev_core::Rect{0, 0, 500, wide.height});
        set_text(text);
        EXPECT_EQ(measured(), gtk_natural(text)) << text << ", drawn whole";
        // At 10 pixels the text must be cut. The frames have to run first, because the second
        // measure is about a label already drawn with an ellipsis.
        qev_gtk::move_child(label, qev_core::Rect{0, 0, 10, wide.height});
        ASSERT_TRUE(qev_gtk_test::await_frames(label));
        EXPECT_TRUE(cut()) << text;
        // The limit of 1000 is wider than the text, so the result must be the natural size and not
        // the 10 pixels the label currently has.
        EXPECT_EQ(measured(1000.0), gtk_natural(text)) << text << ", cut";
    }
    // A right-to-left text starts at the far end of the width it is laid out
    // at: it is laid out at its frame's width, as before, though it fits.
    qev_gtk::move_child(label, qev_core::Rect{0, 0, 500, wide.height});
    set_text("\u0631\u0627\u062f\u064a\u0648");
    (void)measured();
    ASSERT_TRUE(qev_gtk_test::await_frames(label));
    // Pango widths are in units of 1/1024 pixel, so the layout carries the frame's 500 pixels and
    // not the -1 of a text drawn whole from the left.
    EXPECT_EQ(pango_layout_get_width(drawn()), 500 * PANGO_SCALE);

    // In a cell, which keeps its children's frames: drawn whole, then cut
    // when a longer text comes in the same frame.
    GtkWidget* cell = qev_gtk::positioned_cell();
    gtk_fixed_put(GTK_FIXED(fixed), cell, 0, 40);
    // A GtkFixed gives a child the size it asks for, so the request makes the cell 500 wide, below
    // the first label at y = 40.
    gtk_widget_set_size_request(cell, 500, 40);
    auto in_cell_ref = make(PieceKind::Label, one_line);
    GtkWidget* in_cell = qev_gtk::as_widget(in_cell_ref);
    qev_gtk::attach_child(cell, in_cell, 0);
    const qev_core::Size cell_text =
        qev_gtk::measure_label(toolkit, in_cell_ref, PieceKind::Label, {});
    qev_gtk::move_child(in_cell, qev_core::Rect{0, 0, cell_text.width, cell_text.height});
    ASSERT_TRUE(qev_gtk_test::await_frames(in_cell));
    EXPECT_EQ(pango_layout_get_width(gtk_label_get_layout(GTK_LABEL(in_cell))), -1);
    // No move_child follows this update: the cell keeps the frame made for the short text, and the
    // label has to turn to an ellipsis within it.
    apply(in_cell_ref, PieceKind::Label,
          qev_spec::LabelUpdate{qev_spec::label_update::Text{long_text}});
    (void)qev_gtk::measure_label(toolkit, in_cell_ref, PieceKind::Label, {});
    ASSERT_TRUE(qev_gtk_test::await_frames(in_cell));
    EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(in_cell))));

    set_text("Rock Online Roma");
    const double one_line_height = measured().height;
    // The limit of one line does not join paragraphs: with the line break the label must measure
    // taller than the same words on one line.
    set_text("Rock Online\nRoma");
    EXPECT_GT(measured().height, one_line_height);
    // GTK keeps a toplevel window alive until it is destroyed, and the fixture does not know this
    // one.
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(GtkApplyProps, ListScrollsToARowOrTheEnd) {
    auto ref = make(PieceKind::List, qev_spec::ListProps{});
    GtkWidget* scrolled = qev_gtk::as_widget(ref);
    // The model is reached through the widgets the list was built from: the scrolled window holds
    // the list view, whose selection model wraps the string list of rows.
    GtkListView* view = GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled)));
    GListModel* model = gtk_no_selection_get_model(GTK_NO_SELECTION(gtk_list_view_get_model(view)));
    for (int i = 0; i < 10; ++i) gtk_string_list_append(GTK_STRING_LIST(model), "row");
    GtkAdjustment* a = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    struct Case {
        qev_spec::ListUpdate update;
        double expected;
    };
    // Ten rows over a range of 1000 make 100 per row, so row 5 starts at 500. Row 9 would start at
    // 900, but with a page of 300 the largest value is 1000 - 300 = 700, which is also the end.
    const Case cases[] = {{qev_spec::list_update::ScrollToRow{5}, 500},
                          {qev_spec::list_update::ScrollToRow{9}, 700},
                          {qev_spec::list_update::ScrollToRow{0}, 0},
                          {qev_spec::list_update::ScrollToEnd{}, 700}};
    for (const Case& c : cases) {
        // The list is in no window, so no layout replaces these numbers. The start value 123 is
        // none of the expected results, which lets the wait below recognise that the scroll has
        // happened.
        gtk_adjustment_configure(a, 123, 0, 1000, 1, 10, 300);
        apply(ref, PieceKind::List, c.update);
        EXPECT_EQ(gtk_adjustment_get_value(a), 123);  // deferred to an idle task
        qev_gtk_test::iterate_until([&] { return gtk_adjustment_get_value(a) != 123; });
        EXPECT_EQ(gtk_adjustment_get_value(a), c.expected);
    }
    // A list without rows does not scroll.
    auto empty = make(PieceKind::List, qev_spec::ListProps{});
    GtkAdjustment* b =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(qev_gtk::as_widget(empty)));
    gtk_adjustment_configure(b, 50, 0, 1000, 1, 10, 300);
    apply(empty, PieceKind::List, qev_spec::ListUpdate{qev_spec::list_update::ScrollToRow{5}});
    // There is no change to wait for, so the loop is turned a few times without blocking, enough
    // for a deferred scroll to show itself.
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(gtk_adjustment_get_value(b), 50);
}

TEST_F(GtkApplyProps, NavigationInspectorAndCoverUpdates) {
    namespace nav = qev_spec::nav_command;
    const qev_spec::NodeKind nav_kind = PieceKind::Nav;
    auto split = make(nav_kind, qev_gtk_test::split_props(300.0, true));
    GtkWidget* content = qev_gtk::nav_host_of(qev_gtk::as_widget(split))->split->content_pane;
    ASSERT_TRUE(gtk_widget_get_visible(content));
    // Commands that do not concern a split must leave its content pane as it is; only
    // ContentVisible hides it.
    apply(split, nav_kind, qev_spec::NavCommand{nav::Title{"ignored"}});
    apply(split, nav_kind, qev_spec::NavCommand{nav::SetMode{1}});
    EXPECT_TRUE(gtk_widget_get_visible(content));
    apply(split, nav_kind, qev_spec::NavCommand{nav::ContentVisible{false}});
    EXPECT_FALSE(gtk_widget_get_visible(content));

    const qev_spec::NodeKind inspector_kind = PieceKind::Inspector;
    auto inspector = make(inspector_kind, qev_spec::InspectorProps{280.0, true, 0});
    GtkWidget* pane = qev_gtk::inspector_of(qev_gtk::as_widget(inspector))->pane_cell;
    apply(inspector, inspector_kind, qev_spec::InspectorUpdate{false});
    EXPECT_FALSE(gtk_widget_get_visible(pane));
    apply(inspector, inspector_kind, qev_spec::InspectorUpdate{true});
    EXPECT_TRUE(gtk_widget_get_visible(pane));

    // The cover is placed in the main root, so one must exist before ShowPlain. Sinking takes over
    // the floating reference of the new widget, and the record then owns it.
    toolkit.record().main_root = qev_gtk::ObjectRef<GtkWidget>::sink(gtk_fixed_new());
    GtkWidget* main_root = toolkit.record().main_root.get();
    const qev_spec::NodeKind cover_kind = PieceKind::Cover;
    auto cover = make(cover_kind, 0);
    GtkWidget* c = qev_gtk::as_widget(cover);
    apply(cover, cover_kind, qev_spec::CoverUpdate{qev_spec::cover_update::ShowPlain{}});
    EXPECT_EQ(gtk_widget_get_parent(c), main_root);
    EXPECT_TRUE(gtk_widget_has_css_class(c, "background"));
    // While shown, the cover is listed among the widgets that fill the window, and its size is
    // reported at once, so its content can be laid out.
    ASSERT_EQ(qev_gtk::backend_state().window_fillers.borrow()->size(), 1u);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<tree::events::Resized>(events.back()));
    // Keep must leave a shown cover where it is.
    apply(cover, cover_kind, qev_spec::CoverUpdate{qev_spec::cover_update::Keep{}});
    EXPECT_EQ(gtk_widget_get_parent(c), main_root);
    // Hiding takes the cover out of the root and of the filler list and reports it as dismissed.
    // The widget itself survives losing its parent because the fixture holds a reference.
    apply(cover, cover_kind, qev_spec::CoverUpdate{qev_spec::cover_update::Hide{}});
    EXPECT_EQ(gtk_widget_get_parent(c), nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(c));
    EXPECT_TRUE(qev_gtk::backend_state().window_fillers.borrow()->empty());
    EXPECT_TRUE(std::holds_alternative<tree::events::Dismissed>(events.back()));
    // Dropped here because the toolkit, and the record with it, outlives TearDown; the root would
    // otherwise still be held after the backend state is gone.
    toolkit.record().main_root = {};
}

TEST_F(GtkApplyProps, LeafMeasurements) {
    auto slider = make(PieceKind::Slider, qev_spec::SliderProps{});
    // A slider has no natural length of its own to follow: it takes 180 when no width is offered
    // and the offered width otherwise.
    EXPECT_EQ(qev_gtk::measure_label(toolkit, slider, PieceKind::Slider, {}).width, 180);
    EXPECT_EQ(
        qev_gtk::measure_label(toolkit, slider, PieceKind::Slider, {120.0, std::nullopt}).width,
        120);
    auto spinner = make(PieceKind::Progress, qev_spec::ProgressProps{});
    EXPECT_EQ(qev_gtk::measure_label(toolkit, spinner, PieceKind::Progress, {}),
              (qev_core::Size{20, 20}));
    auto divider = make(PieceKind::Divider, qev_spec::LabelProps{});
    // A divider takes the full width offered and is one pixel high.
    EXPECT_EQ(qev_gtk::measure_label(toolkit, divider, PieceKind::Divider, {50.0, std::nullopt}),
              (qev_core::Size{50, 1}));

    const std::string words = "many words that wrap onto several lines when narrow";
    auto label = make(PieceKind::Label, qev_spec::LabelProps{.text = words});
    qev_core::Size wide = qev_gtk::measure_label(toolkit, label, PieceKind::Label, {});
    // The wrapping check below needs a text wider than 100 on one line; otherwise both measures
    // could be equal.
    ASSERT_GT(wide.width, 100);
    qev_core::Size narrow =
        qev_gtk::measure_label(toolkit, label, PieceKind::Label, {100.0, std::nullopt});
    EXPECT_EQ(narrow.width, 100);
    EXPECT_GT(narrow.height, wide.height);
}

}  // namespace
