// Accessibility records on widgets (the merge rule, what reaches
// GtkAccessible and the widget name, typed property and state lists, the
// role fixed by the kind) and the colour scheme (requests, QEV_THEME, the
// dark notification feeding the core's theme signal).
#include "lib/base/accessibility.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/base/theme.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/panic.hpp"
#include "qev_core/ambient/text_direction.hpp"
#include "qev_core/ambient/theme.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"

using qev_spec::PieceKind;

namespace {

using qev_core::tree::ColourScheme;
using qev_gtk::AccessibilityInfo;

// The test environment gives every widget the test context, which records
// what widgets expose.
void init_gtk_with_test_contexts() {
    qev_gtk_test::init_gtk();
}

GtkAccessible* accessible(GtkWidget* w) {
    return GTK_ACCESSIBLE(w);
}

// Empty when the property holds the text; else GTK's account of what it holds.
std::string property_mismatch(GtkWidget* w, GtkAccessibleProperty property, const char* text) {
    // An unset property is told apart first, so a test can distinguish a missing text from a wrong
    // one.
    if (!gtk_test_accessible_has_property(accessible(w), property)) return "<unset>";
    // GTK answers null on a match and otherwise a newly allocated description, which is copied and
    // freed here. `g_free` accepts the null of a match.
    char* found = gtk_test_accessible_check_property(accessible(w), property, text);
    std::string out = found ? found : "";
    g_free(found);
    return out;
}

// Fixture for tests on single widgets. Plain GTK buttons and widgets built by the toolkit are kept
// in separate lists, because they are held by different kinds of reference.
class GtkAccessibility : public ::testing::Test {
  protected:
    void SetUp() override { init_gtk_with_test_contexts(); }
    // Both lists of widgets are let go before the backend state is torn down, so the next test
    // starts without records from this one.
    void TearDown() override {
        for (GtkWidget* w : widgets) g_object_unref(w);
        held.clear();
        qev_gtk::teardown_backend_state();
    }

    GtkWidget* button() {
        // A new GTK widget has a floating reference. Sinking it makes the fixture an owner, which
        // the unref in `TearDown` balances.
        widgets.push_back(g_object_ref_sink(gtk_button_new()));
        return widgets.back();
    }
    template <class P>
    GtkWidget* make(qev_spec::NodeKind kind, const P& p) {
        // The props are passed as a type-erased reference to `p`, so the type of `p` has to be the
        // one that belongs to `kind`.
        auto ref = qev_gtk::build_widget(toolkit, kind, qev::AnyRef::to(p), 7);
        // The reference is stored before the plain pointer is handed out, so tests use the result
        // without owning it and must not unref it.
        held.push_back(*ref);
        return qev_gtk::as_widget(*ref);
    }

    // What the core does for each update: merge into the record, then apply
    // the merged record.
    void update(GtkWidget* w, AccessibilityInfo& record, const AccessibilityInfo& change) {
        // The merge comes first because the widget is given the accumulated record, not the change
        // alone. A test must therefore pass the same `record` to successive updates of one widget.
        qev_gtk::merge_accessibility(record, change);
        qev_gtk::apply_accessibility(w, record);
    }

    std::vector<GtkWidget*> widgets;
    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    std::vector<qev_spec::WidgetRef> held;
};

TEST_F(GtkAccessibility, MergedRecordsReachTheWidget) {
    GtkWidget* w = button();
    AccessibilityInfo record;
    // The fields not named in a change stay unset, which the merge reads as "keep what is there".
    // That is why the description is still missing on the widget after this first update.
    update(w, record, {.label = "Play", .value_text = "stopped"});
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_LABEL, "Play"), "");
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, "stopped"), "");
    EXPECT_FALSE(
        gtk_test_accessible_has_property(accessible(w), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));

    // The element id keeps the label and names the widget.
    update(w, record, {.identifier = "play-button"});
    EXPECT_STREQ(gtk_widget_get_name(w), "play-button");
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_LABEL, "Play"), "");

    // A description alone is added beside the texts already held; a later
    // label replaces the old one.
    update(w, record, {.description = "Starts the station"});
    // The record now holds the description and the value text from earlier updates, so replacing
    // "Play" by "Pause" must leave those two as they were.
    update(w, record, {.label = "Pause"});
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_LABEL, "Pause"), "");
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "Starts the station"), "");
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, "stopped"), "");
    EXPECT_STREQ(gtk_widget_get_name(w), "play-button");

    // Hidden sticks: an update with hidden clear does not undo it.
    update(w, record, {.hidden = 1});
    update(w, record, {.label = "Stop", .hidden = 0});
    // The merge does not copy the 0 over the 1. The record is checked first, then the state that
    // the widget really exposes.
    EXPECT_EQ(record.hidden, 1);
    // As with properties, null means that the state matches. Any other answer is an allocated
    // text, which the failure message prints before it is freed.
    char* hidden =
        gtk_test_accessible_check_state(accessible(w), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE);
    EXPECT_EQ(hidden, nullptr) << hidden;
    g_free(hidden);

    // Applying the same record again changes nothing.
    qev_gtk::apply_accessibility(w, record);
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_LABEL, "Stop"), "");
    // The whole record is compared, so a field that a merge wrongly cleared or filled in would
    // show here even if the widget looked right.
    EXPECT_EQ(record, (AccessibilityInfo{.label = "Stop",
                                         .description = "Starts the station",
                                         .value_text = "stopped",
                                         .identifier = "play-button",
                                         .hidden = 1}));
}

TEST_F(GtkAccessibility, RecordWithoutTextsOrHiddenWritesNothing) {
    GtkWidget* w = button();
    // A widget without a name of its own answers its type name. The text is copied, since the name
    // is set later in the test.
    const std::string type_name = gtk_widget_get_name(w);
    // The label is set behind the record's back, so a write of an empty label by
    // `apply_accessibility` would be seen. The -1 ends GTK's variable argument list.
    gtk_accessible_update_property(accessible(w), GTK_ACCESSIBLE_PROPERTY_LABEL, "set elsewhere",
                                   -1);

    // The record has values, but none of them is a text, an identifier or the hidden flag. Name,
    // label and hidden state must therefore all stay as they were.
    qev_gtk::apply_accessibility(w, AccessibilityInfo{.role = 3, .reserved_flag = 1});
    EXPECT_EQ(gtk_widget_get_name(w), type_name);
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_LABEL, "set elsewhere"), "");
    EXPECT_FALSE(gtk_test_accessible_has_state(accessible(w), GTK_ACCESSIBLE_STATE_HIDDEN));

    // Only the name when an identifier is the record's one field.
    qev_gtk::apply_accessibility(w, AccessibilityInfo{.identifier = "search-field"});
    EXPECT_STREQ(gtk_widget_get_name(w), "search-field");
    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_LABEL, "set elsewhere"), "");

    // A null widget is accepted even with a record that has something to write. There is nothing
    // to compare: the call just has to return.
    qev_gtk::apply_accessibility(nullptr, AccessibilityInfo{.label = "x", .hidden = 1});
}

TEST_F(GtkAccessibility, ListsCarryEachValueTypeInOneUpdate) {
    GtkWidget* w = button();
    // One list mixes a string, a boolean, integers and a double, and enum values are passed as
    // `int`. The label occurs twice to fix the rule for duplicates: "Loudness" must replace
    // "Volume".
    qev_gtk::update_accessible_properties(
        w, {{GTK_ACCESSIBLE_PROPERTY_LABEL, std::string("Volume")},
            {GTK_ACCESSIBLE_PROPERTY_MULTI_LINE, true},
            {GTK_ACCESSIBLE_PROPERTY_LEVEL, 3},
            {GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 11.5},
            {GTK_ACCESSIBLE_PROPERTY_ORIENTATION, int(GTK_ORIENTATION_VERTICAL)},
            {GTK_ACCESSIBLE_PROPERTY_SORT, int(GTK_ACCESSIBLE_SORT_DESCENDING)},
            {GTK_ACCESSIBLE_PROPERTY_LABEL, std::string("Loudness")}});  // later pair wins
    // States take the same kind of list. The checked state is a tristate, so it is given as an
    // integer and not as a boolean.
    qev_gtk::update_accessible_states(
        w, {{GTK_ACCESSIBLE_STATE_DISABLED, true},
            {GTK_ACCESSIBLE_STATE_CHECKED, int(GTK_ACCESSIBLE_TRISTATE_MIXED)},
            {GTK_ACCESSIBLE_STATE_INVALID, int(GTK_ACCESSIBLE_INVALID_SPELLING)}});

    EXPECT_EQ(property_mismatch(w, GTK_ACCESSIBLE_PROPERTY_LABEL, "Loudness"), "");
    struct Check {
        const char* what;
        char* mismatch;
    };
    // All the checks run while this array is filled, before the first expectation. Each expected
    // value is a variable argument, so its C type must fit the property: 3 is an `int` and 11.5 a
    // `double`.
    const Check checks[] = {
        {"multi-line", gtk_test_accessible_check_property(
                           accessible(w), GTK_ACCESSIBLE_PROPERTY_MULTI_LINE, TRUE)},
        {"level",
         gtk_test_accessible_check_property(accessible(w), GTK_ACCESSIBLE_PROPERTY_LEVEL, 3)},
        {"value max", gtk_test_accessible_check_property(accessible(w),
                                                         GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 11.5)},
        {"orientation",
         gtk_test_accessible_check_property(accessible(w), GTK_ACCESSIBLE_PROPERTY_ORIENTATION,
                                            GTK_ORIENTATION_VERTICAL)},
        {"sort", gtk_test_accessible_check_property(accessible(w), GTK_ACCESSIBLE_PROPERTY_SORT,
                                                    GTK_ACCESSIBLE_SORT_DESCENDING)},
        {"disabled",
         gtk_test_accessible_check_state(accessible(w), GTK_ACCESSIBLE_STATE_DISABLED, TRUE)},
        {"checked", gtk_test_accessible_check_state(accessible(w), GTK_ACCESSIBLE_STATE_CHECKED,
                                                    GTK_ACCESSIBLE_TRISTATE_MIXED)},
        {"invalid", gtk_test_accessible_check_state(accessible(w), GTK_ACCESSIBLE_STATE_INVALID,
                                                    GTK_ACCESSIBLE_INVALID_SPELLING)},
    };
    for (const Check& c : checks) {
        // The message operands are evaluated only on a failure, so a null mismatch is not streamed
        // when the check passes.
        EXPECT_EQ(c.mismatch, nullptr) << c.what << ": " << c.mismatch;
        g_free(c.mismatch);
    }

    // A value of the wrong type is a programming error, and the list is not
    // applied in part.
    EXPECT_THROW(qev_gtk::update_accessible_properties(
                     w, {{GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, std::string("first")},
                         {GTK_ACCESSIBLE_PROPERTY_LEVEL, std::string("three")}}),
                 qev::Panic);
    // The description stood first in the list and was valid by itself. That it is still unset
    // shows that the bad level stopped the whole list and not just its own pair.
    EXPECT_FALSE(
        gtk_test_accessible_has_property(accessible(w), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));
}

TEST_F(GtkAccessibility, RoleComesFromTheKindAndARecordLeavesIt) {
    struct Case {
        std::string_view kind;
        GtkWidget* widget;
        GtkAccessibleRole role;
    };
    // Each row builds its widget through the toolkit, so the roles compared are those of the real
    // widget for the kind. The kind's name serves to label failures.
    const Case cases[] = {
        {piece_kind_name(PieceKind::Label),
         make(PieceKind::Label, qev_spec::LabelProps{.text = "Now playing"}),
         GTK_ACCESSIBLE_ROLE_LABEL},
        {piece_kind_name(PieceKind::Button),
         make(PieceKind::Button, qev_spec::ButtonProps{.label = "Go"}), GTK_ACCESSIBLE_ROLE_BUTTON},
        {piece_kind_name(PieceKind::Toggle), make(PieceKind::Toggle, qev_spec::ToggleProps{}),
         GTK_ACCESSIBLE_ROLE_SWITCH},
        {piece_kind_name(PieceKind::Slider),
         make(PieceKind::Slider, qev_spec::SliderProps{.maximum = 1}), GTK_ACCESSIBLE_ROLE_SLIDER},
        {piece_kind_name(PieceKind::TextField),
         make(PieceKind::TextField, qev_spec::TextFieldProps{}), GTK_ACCESSIBLE_ROLE_TEXT_BOX},
        {piece_kind_name(PieceKind::Divider), make(PieceKind::Divider, qev_spec::ContainerProps{}),
         GTK_ACCESSIBLE_ROLE_SEPARATOR},
        {piece_kind_name(PieceKind::Image), make(PieceKind::Image, qev_spec::ImageProps{}),
         GTK_ACCESSIBLE_ROLE_IMG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind));
        // This is fatal, because the lines after it would pass a null widget to GTK.
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(gtk_accessible_get_accessible_role(accessible(c.widget)), c.role);
        // The label travels in the same record as the role. Finding it on the widget afterwards
        // proves that the record was applied and that the role alone was left out.
        qev_gtk::apply_accessibility(c.widget, AccessibilityInfo{.label = "x", .role = 42});
        EXPECT_EQ(gtk_accessible_get_accessible_role(accessible(c.widget)), c.role);
        EXPECT_EQ(property_mismatch(c.widget, GTK_ACCESSIBLE_PROPERTY_LABEL, "x"), "");
    }
}

// ---- Colour scheme ----

class GtkTheme : public ::testing::Test {
  protected:
    // The style manager is one object for the whole process, so its scheme is set to the default
    // here and again in `TearDown`. The manager is borrowed and must not be unreffed.
    void SetUp() override {
        qev_gtk_test::init_gtk();
        adw_init();
        manager = adw_style_manager_get_default();
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    }
    void TearDown() override {
        // The window is set only by tests that called `install_tree`. The tree goes first because
        // it was built on the owner and on the window's content; then the owner is disposed of,
        // and the window last.
        if (window) {
            qev_core::tree::install_tree(nullptr);
            qev_reactive::dispose_owner(owner);
            gtk_window_destroy(GTK_WINDOW(window));
        }
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
        // Restoring the scheme can leave work queued on the main loop. It runs here, with no tree
        // installed and before the backend state is torn down.
        qev_gtk_test::run_pending();
        qev_gtk::teardown_backend_state();
    }

    // Puts a real tree behind the core's theme signal. The window's content cell becomes the first
    // root at 300 by 200, and the fixture keeps the window and the owner so that `TearDown` can
    // dispose of them in order.
    void install_tree() {
        window = gtk_window_new();
        GtkWidget* content = qev_gtk::filling_cell();
        gtk_window_set_child(GTK_WINDOW(window), content);
        owner = qev_reactive::create_child_owner();
        qev_core::tree::install_tree(std::make_unique<qev_core::tree::NativeTree>(
            std::make_unique<qev_gtk::GtkToolkit>(std::make_shared<qev_gtk::BackendRecord>()),
            qev_core::tree::FirstRoot{qev_gtk::widget_ref(content), 300, 200, nullptr, owner},
            std::make_unique<qev_core::frame::CorePasses>()));
    }
    // Reads the value untracked, so that asking for it does not subscribe anything to the signal.
    static qev_core::theme::Appearance core_theme() {
        return qev_core::theme::theme_signal().get_untracked();
    }

    AdwStyleManager* manager = nullptr;
    GtkWidget* window = nullptr;
    qev_reactive::OwnerKey owner{};
};

TEST_F(GtkTheme, RequestsSetTheStyleManagersScheme) {
    struct Case {
        ColourScheme request;
        AdwColorScheme scheme;
    };
    // Values outside the enum, such as 7 and 255, are treated as dark. Each row asks for a
    // different scheme than the row before it, so a request that did nothing would fail.
    const Case cases[] = {
        {ColourScheme::Dark, ADW_COLOR_SCHEME_FORCE_DARK},
        {ColourScheme::Light, ADW_COLOR_SCHEME_FORCE_LIGHT},
        {ColourScheme{7}, ADW_COLOR_SCHEME_FORCE_DARK},
        {ColourScheme::System, ADW_COLOR_SCHEME_DEFAULT},
        {ColourScheme{255}, ADW_COLOR_SCHEME_FORCE_DARK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.request));
        qev_gtk::set_colour_scheme(c.request);
        EXPECT_EQ(adw_style_manager_get_color_scheme(manager), c.scheme);
        // Under the default scheme the result depends on the desktop's own preference, so darkness
        // is compared only where it is forced.
        if (c.scheme != ADW_COLOR_SCHEME_DEFAULT) {
            EXPECT_EQ(qev_gtk::is_dark(), c.scheme == ADW_COLOR_SCHEME_FORCE_DARK);
        }
    }
}

TEST_F(GtkTheme, EnvironmentTheme) {
    struct Case {
        const char* value;
        std::optional<AdwColorScheme> scheme;
    };
    // The match is exact: other letter cases, surrounding space, a line break, an empty text and
    // an unset variable all give no scheme. "system" gives none either, and neither does a byte
    // that is not valid UTF-8.
    const Case cases[] = {
        {"dark", ADW_COLOR_SCHEME_FORCE_DARK},
        {"light", ADW_COLOR_SCHEME_FORCE_LIGHT},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"Dark", std::nullopt},
        {"LIGHT", std::nullopt},
        {" dark", std::nullopt},
        {"dark\n", std::nullopt},
        {"system", std::nullopt},
        {"\xff", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "<unset>");
        EXPECT_EQ(qev_gtk::theme_from_environment(c.value), c.scheme);
    }
}

TEST_F(GtkTheme, StartUpForcesTheEnvironmentThemeUntilARequestReplacesIt) {
    {
        // This value is not recognised, so start-up has to leave the scheme alone. The case comes
        // first, while the scheme is still the default and a wrongly forced one would show.
        qev_test::ScopedEnv env("QEV_THEME", "Dark");
        qev_gtk::apply_theme();
        EXPECT_EQ(adw_style_manager_get_color_scheme(manager), ADW_COLOR_SCHEME_DEFAULT);
    }
    {
        qev_test::ScopedEnv env("QEV_THEME", "dark");
        qev_gtk::apply_theme();
        EXPECT_EQ(adw_style_manager_get_color_scheme(manager), ADW_COLOR_SCHEME_FORCE_DARK);
        EXPECT_TRUE(qev_gtk::is_dark());
    }
    // The request comes after start-up has forced dark, and it wins: the environment sets the
    // starting scheme and does not lock it.
    qev_gtk::set_colour_scheme(ColourScheme::Light);
    EXPECT_EQ(adw_style_manager_get_color_scheme(manager), ADW_COLOR_SCHEME_FORCE_LIGHT);
    EXPECT_FALSE(qev_gtk::is_dark());
}

TEST_F(GtkTheme, StartUpTurnsTheDefaultDirectionForARightToLeftLanguage) {
    // The override fixes the direction whatever language the test machine uses, so the first half
    // expects left to right everywhere.
    qev_core::locale::set_rtl_override(false);
    qev_gtk::apply_theme();
    EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_LTR);
    qev_core::locale::set_rtl_override(true);
    qev_gtk::apply_theme();
    EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_RTL);
    // The default direction belongs to the whole process and the fixture does not restore it, so
    // the test puts back both the override and the direction for those that follow.
    qev_core::locale::set_rtl_override(false);
    gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
}

TEST_F(GtkTheme, DarkNotificationKeepsTheCoreThemeCurrent) {
    // The starting scheme is fixed to light, so that the later request for dark is a real change
    // and makes the style manager notify.
    qev_gtk::set_colour_scheme(ColourScheme::Light);
    install_tree();
    qev_gtk::apply_theme();
    qev_gtk::apply_theme();  // a second start-up connects nothing more
    ASSERT_EQ(core_theme(), qev_core::theme::Appearance::Light);
    // The capture starts after the set-up, so it holds just the messages logged during the two
    // changes below.
    qev_test::LogCapture log;

    qev_gtk::set_colour_scheme(ColourScheme::Dark);
    // No main loop round lies between the request and this check: with the tree free, the
    // notification updates the core at once.
    EXPECT_EQ(core_theme(), qev_core::theme::Appearance::Dark);

    // A request made while the tree is in use (as the core's own requests
    // are) is followed once the tree is free, without a borrow conflict.
    qev_core::tree::with_tree(
        [](qev_core::tree::NativeTree&) { qev_gtk::set_colour_scheme(ColourScheme::Light); });
    // The tree was in use when the notification came, so the core still has the old theme here.
    // The update waits on the main loop, which the next line runs until it arrives.
    EXPECT_EQ(core_theme(), qev_core::theme::Appearance::Dark);
    EXPECT_TRUE(qev_gtk_test::iterate_until(
        [] { return core_theme() == qev_core::theme::Appearance::Light; }));
    EXPECT_TRUE(log.messages(qev_gtk::kFfiGuardTarget).empty());
}

TEST_F(GtkTheme, DarkNotificationWithoutATreeIsQuiet) {
    // No tree is installed in this test, so the notification connected here has no core to update.
    qev_gtk::apply_theme();
    qev_test::LogCapture log;
    qev_gtk::set_colour_scheme(ColourScheme::Dark);
    // Going from dark to light is a change even where the desktop is already dark and the first
    // request changed nothing, so at least one notification is sent.
    qev_gtk::set_colour_scheme(ColourScheme::Light);
    EXPECT_TRUE(log.messages(qev_gtk::kFfiGuardTarget).empty());
}

}  // namespace
