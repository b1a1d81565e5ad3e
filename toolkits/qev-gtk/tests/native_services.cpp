// Fades and animated moves end at their targets and never fight an animation
// they replaced; moves touch only children of a GtkFixed; selectable labels;
// the phase list and a missing resource asset.
#include "lib/launch/native_services.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/base/child_transform.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using qev_core::tree::ChildTransform;
using qev_gtk::ObjectRef;

constexpr double kOpacityStep = 1.0 / 255.0;  // GTK keeps opacity as a byte

// A shown window whose GtkFixed holds one placed child, so that animations
// really run on the frame clock instead of skipping to their end.
class GtkNativeServices : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        fixed = gtk_fixed_new();
        gtk_window_set_child(GTK_WINDOW(window), fixed);
        child = qev_gtk_test::sized_box(40, 20);
        qev_gtk::attach_child(fixed, child, 0);
        qev_gtk::move_child(child, {10, 20, 40, 20});
        gtk_window_present(GTK_WINDOW(window));
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return gtk_widget_get_mapped(child); }));
    }
    void TearDown() override {
        gtk_window_destroy(GTK_WINDOW(window));
        qev_gtk::teardown_backend_state();
    }

    // The running animation of the child's record (retained), or none.
    ObjectRef<GObject> animation(bool fade) {
        auto motions = qev_gtk::backend_state().motion_records.borrow();
        auto it = motions->find(child);
        if (it == motions->end()) return {};
        return fade ? it->second.fade_animation : it->second.move_animation;
    }
    ChildTransform recorded_transform() {
        auto motions = qev_gtk::backend_state().motion_records.borrow();
        auto it = motions->find(child);
        return it == motions->end() ? ChildTransform{} : it->second.transform;
    }
    // Lets the frame clock run three frames, in which a running animation
    // would write its values.
    void run_frames() { EXPECT_TRUE(qev_gtk_test::await_frames(child, 3)); }
    // The transform the fixed gives the child, and the one the placement
    // composes for `t` at the child's position (10, 20) and size 40 x 20.
    std::string shown_transform() {
        GskTransform* t = gtk_fixed_get_child_transform(GTK_FIXED(fixed), child);
        char* text = gsk_transform_to_string(t);
        std::string out = text;
        g_free(text);
        return out;
    }
    static std::string placed(const ChildTransform& t) {
        GskTransform* composed = qev_gtk::compose_child_transform({10, 20}, t, 40, 20);
        char* text = gsk_transform_to_string(composed);
        std::string out = text;
        g_free(text);
        gsk_transform_unref(composed);
        return out;
    }

    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* child = nullptr;
};

TEST_F(GtkNativeServices, FadeSetsAtOnceOrEndsAtTheTarget) {
    qev_gtk::fade(child, std::nullopt, 0.3);
    EXPECT_NEAR(gtk_widget_get_opacity(child), 0.3, kOpacityStep);
    EXPECT_FALSE(animation(true));

    // A 200 ms linear fade runs on the frame clock, then ends at the target.
    qev_gtk::fade(child, qev_gtk::animation_setting(0, 200), 0.9);
    ObjectRef<GObject> running = animation(true);
    ASSERT_TRUE(running);
    EXPECT_EQ(adw_animation_get_state(ADW_ANIMATION(running.get())), ADW_ANIMATION_PLAYING);
    EXPECT_EQ(adw_timed_animation_get_easing(ADW_TIMED_ANIMATION(running.get())), ADW_LINEAR);
    adw_animation_skip(ADW_ANIMATION(running.get()));
    EXPECT_NEAR(gtk_widget_get_opacity(child), 0.9, kOpacityStep);

    // A fade without an animation stops a running one, which writes no more.
    qev_gtk::fade(child, qev_gtk::animation_setting(3, 10000), 0.0);
    ObjectRef<GObject> slow = animation(true);
    qev_gtk::fade(child, std::nullopt, 0.5);
    run_frames();
    EXPECT_NE(adw_animation_get_state(ADW_ANIMATION(slow.get())), ADW_ANIMATION_PLAYING);
    EXPECT_NEAR(gtk_widget_get_opacity(child), 0.5, kOpacityStep);
}

TEST_F(GtkNativeServices, MoveEndsAtItsTargetAndReplacesARunningMove) {
    const ChildTransform first{30, 0, 1, 1, 0, 0.5, 0.5};
    const ChildTransform second{0, 15, 2, 2, 90, 0.5, 0.5};
    qev_gtk::animate_move(child, first, qev_gtk::animation_setting(2, 10000), 40, 20);
    ObjectRef<GObject> replaced = animation(false);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(recorded_transform(), first);

    qev_gtk::animate_move(child, second, qev_gtk::animation_setting(4, 10000), 40, 20);
    ObjectRef<GObject> running = animation(false);
    ASSERT_TRUE(running);
    EXPECT_NE(running, replaced);
    EXPECT_NE(adw_animation_get_state(ADW_ANIMATION(replaced.get())), ADW_ANIMATION_PLAYING);
    EXPECT_EQ(recorded_transform(), second);
    adw_animation_skip(ADW_ANIMATION(running.get()));
    run_frames();
    EXPECT_EQ(shown_transform(), placed(second));

    // A later placement keeps the transform over the new position.
    qev_gtk::move_child(child, {10, 20, 40, 20});
    EXPECT_EQ(shown_transform(), placed(second));

    // Without an animation the target applies at once and a running move stops.
    qev_gtk::animate_move(child, first, qev_gtk::animation_setting(0, 10000), 40, 20);
    ObjectRef<GObject> stopped = animation(false);
    qev_gtk::animate_move(child, second, std::nullopt, 40, 20);
    run_frames();
    EXPECT_FALSE(animation(false));
    EXPECT_NE(adw_animation_get_state(ADW_ANIMATION(stopped.get())), ADW_ANIMATION_PLAYING);
    EXPECT_EQ(shown_transform(), placed(second));
}

TEST_F(GtkNativeServices, MoveOutsideAFixedDoesNothing) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* boxed = qev_gtk_test::sized_box(10, 10);
    gtk_box_append(GTK_BOX(box), boxed);
    ObjectRef<GtkWidget> hold = ObjectRef<GtkWidget>::sink(box);
    for (auto setting : {std::optional(qev_gtk::animation_setting(0, 200)),
                         std::optional<qev_core::tree::AnimationSetting>()}) {
        qev_gtk::animate_move(boxed, ChildTransform{5, 5, 1, 1, 0, 0.5, 0.5}, setting, 10, 10);
        EXPECT_FALSE(qev_gtk::backend_state().motion_records.borrow()->contains(boxed));
    }
}

TEST_F(GtkNativeServices, SelectableLabelsPhaseListAndMissingAsset) {
    GtkWidget* label = gtk_label_new("Station");
    GtkWidget* button = gtk_button_new_with_label("Play");
    ObjectRef<GtkWidget> hold_label = ObjectRef<GtkWidget>::sink(label);
    ObjectRef<GtkWidget> hold_button = ObjectRef<GtkWidget>::sink(button);

    qev_gtk::set_selectable(label, true);
    EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(label)));
    qev_gtk::set_selectable(label, false);
    EXPECT_FALSE(gtk_label_get_selectable(GTK_LABEL(label)));
    // A button is left alone, its own label included.
    qev_gtk::set_selectable(button, true);
    EXPECT_FALSE(gtk_label_get_selectable(GTK_LABEL(gtk_button_get_child(GTK_BUTTON(button)))));

    EXPECT_EQ(qev_gtk::phase_list(), (std::vector<uint8_t>{0, 0, 5, 4}));
    EXPECT_FALSE(qev_gtk::resource_asset("no-such-asset.png"));
}

TEST(GtkAnimationCurve, CurveCodesAndDurations) {
    struct Case {
        uint64_t tag;
        uint64_t duration;
        AdwEasing easing;
        uint32_t duration_ms;
    };
    const Case cases[] = {
        {0, 200, ADW_LINEAR, 200},
        {1, 0, ADW_EASE_IN_CUBIC, 0},
        {2, 1, ADW_EASE_OUT_CUBIC, 1},
        {3, 250, ADW_EASE_IN_OUT_CUBIC, 250},
        {4, 300, ADW_EASE_OUT_BACK, 300},
        {5, 300, ADW_EASE_IN_OUT_CUBIC, 300},
        {~0ull, 1ull << 40, ADW_EASE_IN_OUT_CUBIC, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const qev_gtk::AnimationCurve curve =
            qev_gtk::animation_curve({c.tag, {c.duration, 0, 0, 0}});
        EXPECT_EQ(curve.easing, c.easing) << c.tag;
        EXPECT_EQ(curve.duration_ms, c.duration_ms) << c.tag;
    }
}

// Links come from data (a station's homepage): only web links reach the
// desktop's handlers; anything else is refused with one warning that does
// not repeat the link.
TEST(GtkOpenUri, OnlyWebLinksAreHandedOn) {
    struct Case {
        const char* uri;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/", true},
        {"HTTPS://example.org", true},
        {"Http://example.org/a?b", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"steam://x", false},
        {"httpsx://example.org", false},
        {"example.org", false},
        {"", false},
        {" https://example.org", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qev_gtk::uri_opens_externally(c.uri), c.opens) << c.uri;

    qev_test::LogCapture capture;
    for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "steam://x"}) {
        capture.clear();
        qev_gtk::open_uri(refused);
        const std::vector<std::string> warnings = capture.messages("qev_gtk");
        ASSERT_EQ(warnings.size(), 1u) << refused;
        EXPECT_EQ(warnings[0].find(refused), std::string::npos) << warnings[0];
        EXPECT_EQ(warnings[0].find(std::string(refused).substr(0, 5)), std::string::npos);
    }
}

}  // namespace
