// Widget creation by piece kind: the kind index, placeholders and their
// one-time warning, props type checks, first values and the rule that
// building posts no events.
#include <gtest/gtest.h>

#include <adwaita.h>

#include <string>
#include <vector>

#include "gtk_test_support.hpp"
#include "qev_gtk/backend_state.hpp"
#include "qev_gtk/kind_props.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/signals.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk/widgets.hpp"
#include "qev_test/log_capture.hpp"

namespace {

namespace props = qev_gtk::props;

struct Built {
    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    template <class P>
    GtkWidget* make(std::string_view kind, const P& p, uint64_t node = 7) {
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), node);
        if (!ref) return nullptr;
        held.push_back(*ref);
        return qev_gtk::as_widget(*ref);
    }
    std::vector<qev_spec::WidgetRef> held;
};

struct NoProps {};

TEST(GtkKinds, IndexMatchesWholeTextExactly) {
    const char* kinds[] = {"qev.container", "qev.label",    "qev.button",    "qev.toggle",
                           "qev.slider",    "qev.text_field", "qev.text_area", "qev.picker",
                           "qev.divider",   "qev.scroll",   "qev.image",     "qev.progress",
                           "qev.canvas",    "qev.nav",      "qev.nav_page",  "qev.nav_menu",
                           "qev.list",      "qev.list_cell", "qev.tree",     "qev.cover",
                           "qev.inspector", "qev.inspector_pane"};
    for (uint8_t i = 0; i < 22; ++i) EXPECT_EQ(qev_gtk::piece_kind_index(kinds[i]), i) << kinds[i];
    for (const char* other : {"qev.Label", "qev.label ", "qev.labe", "", "qev.piece.media"})
        EXPECT_EQ(qev_gtk::piece_kind_index(other), std::nullopt) << other;
}

std::string label_text(GtkWidget* w) {
    return GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : std::string("(not a label)");
}

TEST(GtkKinds, KindsWithoutRendererBecomePlaceholdersWithOneWarning) {
    qev_gtk_test::init_gtk();
    qev_test::LogCapture capture;
    Built b;
    GtkWidget* first = b.make("qev.list_cell", NoProps{});
    GtkWidget* second = b.make("qev.list_cell", NoProps{});
    EXPECT_NE(first, second);
    EXPECT_EQ(label_text(first), "\u27e8qev.list_cell\u27e9");
    EXPECT_EQ(label_text(second), "\u27e8qev.list_cell\u27e9");
    // Props of the wrong type for a kind that needs its own.
    EXPECT_EQ(label_text(b.make("qev.label", NoProps{})), "\u27e8qev.label\u27e9");
    EXPECT_EQ(capture.messages(qev_gtk::kPlaceholderTarget),
              (std::vector<std::string>{
                  "no renderer for piece kind \"qev.list_cell\" on gtk — is the piece's gtk "
                  "feature enabled? (rendering a placeholder)",
                  "no renderer for piece kind \"qev.label\" on gtk — is the piece's gtk feature "
                  "enabled? (rendering a placeholder)"}));
    // Kinds that fall back to a default instead.
    GtkWidget* scroll = b.make("qev.scroll", NoProps{});
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroll));
    GtkPolicyType h, v;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scroll), &h, &v);
    EXPECT_EQ(h, GTK_POLICY_NEVER);
    EXPECT_EQ(v, GTK_POLICY_AUTOMATIC);
    EXPECT_TRUE(GTK_IS_FIXED(b.make("qev.container", NoProps{})));
}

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
    const Case cases[] = {{std::nullopt, 3, 3, 1e-9},
                          {0.0, 0, 1, 1e-9},
                          {-2.0, 0, 1, 1e-9},
                          {std::nullopt, 0, 10, 0.01},
                          {0.5, 0, 10, 0.5}};
    for (const Case& c : cases) {
        GtkWidget* scale = b.make("qev.slider", props::SliderProps{c.step, c.minimum, c.minimum, c.maximum});
        ASSERT_TRUE(GTK_IS_SCALE(scale));
        EXPECT_DOUBLE_EQ(step_of(scale), c.expected) << c.step.value_or(-99);
    }
}

TEST(GtkKinds, BuildingEveryKindPostsNoEventsAndSetsFirstValues) {
    qev_gtk_test::init_gtk();
    int events = 0;
    qev_gtk::set_event_sink([&](uint64_t, qev_core::tree::NodeEvent) { ++events; });
    Built b;
    b.make("qev.container", props::ContainerProps{});
    b.make("qev.label", props::LabelProps{.text = "hello"});
    b.make("qev.button", props::ButtonProps{.label = "Go"});
    GtkWidget* toggle = b.make("qev.toggle", props::ToggleProps{true, false});
    GtkWidget* slider = b.make("qev.slider", props::SliderProps{std::nullopt, 0.25, 0, 1});
    GtkWidget* entry = b.make("qev.text_field", props::TextFieldProps{"typed", "hint"});
    b.make("qev.text_area", props::TextAreaProps{.text = "notes", .placeholder = "hint", .min_lines = 1, .max_lines = 3, .has_submit = 1});
    GtkWidget* drop_down = b.make("qev.picker", props::PickerProps{{"a", "b", "c"}, 2, props::PickerStyle::Dropdown});
    GtkWidget* radios = b.make("qev.picker", props::PickerProps{{"a", "b"}, 1, props::PickerStyle::Radio});
    b.make("qev.picker", props::PickerProps{{"a", "b"}, 1, props::PickerStyle::Toggles});
    b.make("qev.divider", NoProps{});
    b.make("qev.scroll", props::ScrollProps{true});
    b.make("qev.image", props::ImageProps{});
    GtkWidget* spinner = b.make("qev.progress", props::ProgressProps{});
    GtkWidget* bar = b.make("qev.progress", props::ProgressProps{0.4});
    b.make("qev.canvas", NoProps{});
    for (uint8_t mode : {0, 1, 2}) b.make("qev.nav", props::NavProps{mode});
    b.make("qev.nav_page", props::NavPageProps{"Title", 0});
    GtkWidget* menu = b.make("qev.nav_menu", props::NavMenuProps{1, {"a", "b", "c"}, {}});
    GtkWidget* beyond = b.make("qev.nav_menu", props::NavMenuProps{9, {"a"}, {}});
    b.make("qev.list", props::ListProps{0, 30, true, true, true});
    b.make("qev.tree", props::TreeProps{});
    GtkWidget* cover = b.make("qev.cover", NoProps{});
    b.make("qev.inspector", props::InspectorProps{});
    b.make("qev.inspector_pane", props::InspectorPaneProps{1});
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(events, 0);

    EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(toggle)));
    EXPECT_FALSE(gtk_widget_get_sensitive(toggle));
    EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(slider)), 0.25);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "typed");
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop_down)), 2u);
    GtkWidget* second_radio = gtk_widget_get_next_sibling(gtk_widget_get_first_child(radios));
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(second_radio)));
    ASSERT_TRUE(GTK_IS_SPINNER(spinner));
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.4);
    EXPECT_FALSE(gtk_widget_get_visible(cover));
    auto list_box_of = [](GtkWidget* scrolled) {
        GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
        return GTK_LIST_BOX(GTK_IS_VIEWPORT(child) ? gtk_viewport_get_child(GTK_VIEWPORT(child)) : child);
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
    GtkWidget* card = b.make("qev.container", props::ContainerProps{props::Rgba{1, 0, 0, 1}, 4, true, true});
    EXPECT_TRUE(gtk_widget_has_css_class(card, "card"));
}

}  // namespace
