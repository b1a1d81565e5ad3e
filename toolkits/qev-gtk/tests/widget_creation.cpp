// Widget creation by piece kind: the kind index, placeholders and their
// one-time warning, props type checks, first values and the rule that
// building posts no events.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base/signals.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/placeholder.hpp"
#include "qev_test/log_capture.hpp"

using qev_spec::PieceKind;

namespace {

// Builds widgets through one toolkit and keeps a reference to each, so the raw pointers that make
// hands out stay usable as long as the Built lives. Members are destroyed in reverse order, so the
// held references go before the toolkit does.
struct Built {
    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    template <class P>
    GtkWidget* make(qev_spec::NodeKind kind, const P& p, uint64_t node = 7) {
        // The props are passed type-erased, so the compiler cannot object to a struct that does
        // not belong to the kind. The tests use this to hand NoProps to kinds that need their own
        // props.
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), node);
        if (!ref) return nullptr;
        // The local reference ends with this call, so it is stored before the plain pointer is
        // returned.
        held.push_back(*ref);
        return qev_gtk::as_widget(*ref);
    }
    std::vector<qev_spec::WidgetRef> held;
};

struct NoProps {};

// Anything that is not a label, null included, gives a fixed text, so a wrong widget shows up as a
// readable string mismatch.
std::string label_text(GtkWidget* w) {
    return GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : std::string("(not a label)");
}

TEST(GtkKinds, KindsWithoutRendererBecomePlaceholdersWithOneWarning) {
    qev_gtk_test::init_gtk();
    qev_test::LogCapture capture;
    Built b;
    GtkWidget* first = b.make(PieceKind::ListCell, NoProps{});
    GtkWidget* second = b.make(PieceKind::ListCell, NoProps{});
    // Each call must give a widget of its own, since a GTK widget can have only one parent.
    EXPECT_NE(first, second);
    EXPECT_EQ(label_text(first), "\u27e8qev.list_cell\u27e9");
    EXPECT_EQ(label_text(second), "\u27e8qev.list_cell\u27e9");
    // Props of the wrong type for a kind that needs its own.
    EXPECT_EQ(label_text(b.make(PieceKind::Label, NoProps{})), "\u27e8qev.label\u27e9");
    // Three placeholders were built but two messages are expected: the second list cell adds none,
    // while the label, being another kind, gets its own. The order is that of first use.
    EXPECT_EQ(capture.messages(qev_spec::kPlaceholderTarget),
              (std::vector<std::string>{
                  "no renderer for piece kind \"qev.list_cell\" on gtk — is the piece's gtk "
                  "feature enabled? (rendering a placeholder)",
                  "no renderer for piece kind \"qev.label\" on gtk — is the piece's gtk feature "
                  "enabled? (rendering a placeholder)"}));
    // Kinds that fall back to a default instead.
    GtkWidget* scroll = b.make(PieceKind::Scroll, NoProps{});
    // The cast and policy query below need a real scrolled window, so a wrong type ends the test
    // here.
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroll));
    GtkPolicyType h, v;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scroll), &h, &v);
    EXPECT_EQ(h, GTK_POLICY_NEVER);
    EXPECT_EQ(v, GTK_POLICY_AUTOMATIC);
    EXPECT_TRUE(GTK_IS_FIXED(b.make(PieceKind::Container, NoProps{})));
}

// GtkRange keeps its step in the adjustment, so it is read from there.
double step_of(GtkWidget* scale) {
    return gtk_adjustment_get_step_increment(gtk_range_get_adjustment(GTK_RANGE(scale)));
}

TEST(GtkKinds, SliderStepIsNeverZeroOrNegative) {
    qev_gtk_test::init_gtk();
    Built b;
    struct Case {
        std::optional<double> step;
        double minimum, maximum, expected;
    };
    // With no step given, the range 0 to 10 yields 0.01, a thousandth of its width. The range 3 to
    // 3 has no width, so it must yield 1e-9 instead of zero, as must the explicit steps 0 and -2.
    // A positive step such as 0.5 is kept.
    const Case cases[] = {{std::nullopt, 3, 3, 1e-9},
                          {0.0, 0, 1, 1e-9},
                          {-2.0, 0, 1, 1e-9},
                          {std::nullopt, 0, 10, 0.01},
                          {0.5, 0, 10, 0.5}};
    for (const Case& c : cases) {
        // The minimum is passed twice because the second field is the current value, which thus
        // starts inside the range.
        GtkWidget* scale = b.make(PieceKind::Slider,
                                  qev_spec::SliderProps{c.step, c.minimum, c.minimum, c.maximum});
        ASSERT_TRUE(GTK_IS_SCALE(scale));
        // A missing step prints as -99 on failure, which keeps it apart from the cases with 0 and
        // -2.
        EXPECT_DOUBLE_EQ(step_of(scale), c.expected) << c.step.value_or(-99);
    }
}

TEST(GtkKinds, BuildingEveryKindPostsNoEventsAndSetsFirstValues) {
    qev_gtk_test::init_gtk();
    int events = 0;
    // Set before the first build so that events posted during construction are counted too. The
    // sink refers to the local counter, so it must not be called once this test body has ended.
    qev_gtk::set_event_sink([&](uint64_t, qev_core::tree::NodeEvent) { ++events; });
    Built b;
    b.make(PieceKind::Container, qev_spec::ContainerProps{});
    b.make(PieceKind::Label, qev_spec::LabelProps{.text = "hello"});
    b.make(PieceKind::Button, qev_spec::ButtonProps{.label = "Go"});
    GtkWidget* toggle = b.make(PieceKind::Toggle, qev_spec::ToggleProps{true, false});
    GtkWidget* slider = b.make(PieceKind::Slider, qev_spec::SliderProps{std::nullopt, 0.25, 0, 1});
    GtkWidget* entry = b.make(PieceKind::TextField, qev_spec::TextFieldProps{"typed", "hint"});
    b.make(PieceKind::TextArea, qev_spec::TextAreaProps{.text = "notes",
                                                        .placeholder = "hint",
                                                        .min_lines = 1,
                                                        .max_lines = 3,
                                                        .has_submit = 1});
    GtkWidget* drop_down =
        b.make(PieceKind::Picker,
               qev_spec::PickerProps{{"a", "b", "c"}, 2, qev_spec::PickerStyle::Dropdown});
    GtkWidget* radios = b.make(PieceKind::Picker,
                               qev_spec::PickerProps{{"a", "b"}, 1, qev_spec::PickerStyle::Radio});
    b.make(PieceKind::Picker, qev_spec::PickerProps{{"a", "b"}, 1, qev_spec::PickerStyle::Toggles});
    b.make(PieceKind::Divider, NoProps{});
    b.make(PieceKind::Scroll, qev_spec::ScrollProps{true});
    b.make(PieceKind::Image, qev_spec::ImageProps{});
    GtkWidget* spinner = b.make(PieceKind::Progress, qev_spec::ProgressProps{});
    GtkWidget* bar = b.make(PieceKind::Progress, qev_spec::ProgressProps{0.4});
    b.make(PieceKind::Canvas, NoProps{});
    for (uint8_t mode : {0, 1, 2}) b.make(PieceKind::Nav, qev_gtk_test::nav_props(mode));
    b.make(PieceKind::NavPage, qev_spec::NavPageProps{"Title", 0});
    GtkWidget* menu = b.make(PieceKind::NavMenu, qev_spec::NavMenuProps{1, {"a", "b", "c"}, {}});
    // Index 9 is past the single item, so this menu must come up with no row selected, unlike the
    // one above, where index 1 picks the second row.
    GtkWidget* beyond = b.make(PieceKind::NavMenu, qev_spec::NavMenuProps{9, {"a"}, {}});
    b.make(PieceKind::List,
           qev_spec::ListProps{
               .row_height = 30, .selectable = true, .reorderable = true, .separators = 1});
    b.make(PieceKind::Tree, qev_spec::TreeProps{});
    GtkWidget* cover = b.make(PieceKind::Cover, NoProps{});
    b.make(PieceKind::Inspector, qev_spec::InspectorProps{});
    b.make(PieceKind::InspectorPane, qev_spec::InspectorPaneProps{1});
    // A change handler could defer its event to the main loop, so a few rounds are run before
    // counting. FALSE keeps each round from blocking when nothing is pending.
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(events, 0);

    EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(toggle)));
    EXPECT_FALSE(gtk_widget_get_sensitive(toggle));
    EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(slider)), 0.25);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "typed");
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop_down)), 2u);
    // Choices count from zero, so the selected index 1 is the second child of the radio group.
    GtkWidget* second_radio = gtk_widget_get_next_sibling(gtk_widget_get_first_child(radios));
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(second_radio)));
    // Progress without a fraction becomes a spinner that is already turning; with 0.4 it becomes a
    // bar filled to that fraction.
    ASSERT_TRUE(GTK_IS_SPINNER(spinner));
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.4);
    EXPECT_FALSE(gtk_widget_get_visible(cover));
    // GtkListBox does not scroll by itself, so GtkScrolledWindow puts a viewport around it. The
    // list box is then one level further down, and both layouts are handled.
    auto list_box_of = [](GtkWidget* scrolled) {
        GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
        return GTK_LIST_BOX(GTK_IS_VIEWPORT(child) ? gtk_viewport_get_child(GTK_VIEWPORT(child))
                                                   : child);
    };
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(list_box_of(menu));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(gtk_list_box_row_get_index(selected), 1);
    EXPECT_EQ(gtk_list_box_get_selected_row(list_box_of(beyond)), nullptr);
    qev_gtk::teardown_backend_state();
}

TEST(GtkKinds, ContainerCardTakesNoSurface) {
    qev_gtk_test::init_gtk();
    Built b;
    // The props carry a colour along with the flags, and the card style class must still be
    // present.
    GtkWidget* card = b.make(PieceKind::Container,
                             qev_spec::ContainerProps{qev_spec::Rgba{1, 0, 0, 1}, 4, true, true});
    EXPECT_TRUE(gtk_widget_has_css_class(card, "card"));
}

}  // namespace
