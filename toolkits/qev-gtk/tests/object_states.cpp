// State kept beside GObjects goes when the tree releases the widget, with the
// object when it is finalised, or at the backend's teardown; a later object at
// the same address starts without it, and a registry's destroy listener goes
// with the registry.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/input/gestures.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/menus/menus.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_spec/piece_props.hpp"
#include "text/label_style.hpp"

namespace {

using qev_gtk::ObjectRef;
using qev_gtk::ObjectStates;

// Stores values that count their own release under the addresses of GTK objects, then ends each
// object's use in a different way and checks the count and the lookup. The ways are an explicit
// release, the last reference going, an erase and the backend's teardown. Two further tests apply
// the same idea to what the backend registers beside widgets and to the registry's own destroy
// listener. Where a test is about release or teardown, it keeps a reference to the widget, so that
// finalisation cannot be what cleared the state.
class GtkObjectStates : public ::testing::Test {
  protected:
    void SetUp() override { qev_gtk_test::init_gtk(); }
    void TearDown() override { qev_gtk::teardown_backend_state(); }

    // A value that counts its release.
    std::shared_ptr<void> counted() {
        // A shared pointer runs its deleter when the last owner goes, even if it holds null, so no
        // real object is needed. The deleter has its own share of the counter, which therefore
        // outlives the fixture's member if a value is dropped later.
        return std::shared_ptr<void>(nullptr, [count = releases](void*) { ++*count; });
    }

    ObjectStates<std::shared_ptr<void>> states = ObjectStates<std::shared_ptr<void>>::create();
    std::shared_ptr<int> releases = std::make_shared<int>(0);
};

TEST_F(GtkObjectStates, ReleasedWidgetLosesItsStateOnce) {
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("state"));
    GtkWidget* widget = label.get();
    states.insert(widget, counted());
    // A second kind of state, kept by the label code and not by this fixture, has to go with the
    // same release.
    qev_gtk::text::set_label_style(widget,
                                   {.colour = std::optional<qev::Rgba>(qev::Rgba{1, 0, 0, 1})});
    ASSERT_TRUE(qev_gtk::text::label_record(widget).has_value());

    // The label reference is still held here, so the count of 1 comes from the release and not
    // from finalisation.
    qev_gtk::release_widget(nullptr, widget);
    EXPECT_EQ(*releases, 1);
    EXPECT_FALSE(states.contains(widget));
    EXPECT_FALSE(qev_gtk::text::label_record(widget).has_value());

    label.reset();
    EXPECT_EQ(*releases, 1) << "the finalisation after the release releases nothing more";
}

TEST_F(GtkObjectStates, ObjectsTheTreeNeverReleasesLoseTheirStateWhenFinalised) {
    struct Case {
        const char* what;
        ObjectRef<GObject> object;
    };
    // A new label has a floating reference, which sink takes over. The gesture and the string
    // object start with an ordinary one, which adopt takes as it is.
    Case cases[] = {
        {"an event controller", ObjectRef<GObject>::adopt(G_OBJECT(gtk_gesture_click_new()))},
        {"a widget inside a widget", ObjectRef<GObject>::sink(G_OBJECT(gtk_label_new("inner")))},
        {"a plain object", ObjectRef<GObject>::adopt(G_OBJECT(gtk_string_object_new("row")))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        *releases = 0;
        // After the reset this is only a key for the lookup and must not be dereferenced.
        gpointer address = c.object.get();
        states.insert(address, counted());
        states.insert(address, counted());  // the replaced value goes at once
        EXPECT_EQ(*releases, 1);
        c.object.reset();
        // One release came from the replacement and one from finalisation. Inserting twice must
        // not make the object's end count twice.
        EXPECT_EQ(*releases, 2);
        EXPECT_FALSE(states.contains(address));
    }
}

TEST_F(GtkObjectStates, ErasedStateIsReleasedAndTheObjectStaysWatchedOnce) {
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("erase"));
    states.insert(label.get(), counted());
    states.erase(label.get());
    EXPECT_EQ(*releases, 1);
    // The object has been watched since the first insert, and the erase did not change that. The
    // total of 2 is one release by the erase and one by finalisation.
    states.insert(label.get(), counted());
    label.reset();
    EXPECT_EQ(*releases, 2);
}

TEST_F(GtkObjectStates, TeardownReleasesStateOfLiveObjects) {
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("live"));
    states.insert(label.get(), counted());
    // The fixture calls teardown again after the test, so it has to cope with having nothing left
    // to drop.
    qev_gtk::teardown_backend_state();
    EXPECT_EQ(*releases, 1);
    EXPECT_FALSE(states.contains(label.get()));
}

// What the backend registers beside a widget, and whether it is still kept.
using Keep = std::function<std::function<bool()>(GtkWidget*)>;

// Each case registers something on a widget and returns a probe that tells whether it is still
// kept. The loop runs it on one widget that is released and on another that lives until teardown.
TEST_F(GtkObjectStates, BackendRegistrationsGoWithTheReleaseAndAtTeardown) {
    struct Case {
        const char* what;
        Keep keep;
    };
    const Case cases[] = {
        {"a navigation page",
         [](GtkWidget* w) -> std::function<bool()> {
             qev_gtk::register_nav_page(w, 3, "Page", 1);
             return [w] { return qev_gtk::nav_page_of(w).has_value(); };
         }},
        {"a cover",
         [](GtkWidget* w) -> std::function<bool()> {
             qev_gtk::register_cover(w, 4);
             return [w] { return qev_gtk::cover_node_of(w).has_value(); };
         }},
        {"a pending navigation menu",
         [](GtkWidget* w) -> std::function<bool()> {
             qev_gtk::register_pending_nav_menu(w,
                                                qev_gtk::PendingNavMenu{{"A"}, {std::nullopt}, 5});
             return [w] { return qev_gtk::pending_nav_menu_of(w).has_value(); };
         }},
        {"navigation-menu section titles",
         [](GtkWidget* w) -> std::function<bool()> {
             // The call is made for its side effect: preparing a row records the section titles
             // for the list, and the probe then asks for the title at index 0.
             qev_gtk::nav_menu_row(
                 GTK_LIST_BOX(w),
                 qev_spec::NavMenuProps{.titles = {"A"}, .section_titles = {"Head"}});
             return [w] { return qev_gtk::nav_menu_section_title(GTK_LIST_BOX(w), 0).has_value(); };
         }},
        {"a press menu",
         [](GtkWidget* w) -> std::function<bool()> {
             auto token = std::make_shared<int>(0);
             // This case has no lookup to ask. The handler holds the last strong reference once
             // this function returns, so the weak pointer expires exactly when the handler is
             // destroyed.
             std::weak_ptr<int> alive = token;
             qev_gtk::secondary_press_menu(
                 w, [token](double, double) { return std::vector<qev_core::menu::MenuEntry>{}; });
             return [alive] { return !alive.expired(); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A list box serves for all cases because the section-title case casts its widget to one.
        auto released = ObjectRef<GtkWidget>::sink(gtk_list_box_new());
        const std::function<bool()> kept_until_release = c.keep(released.get());
        ASSERT_TRUE(kept_until_release());
        qev_gtk::release_widget(nullptr, released.get());
        EXPECT_FALSE(kept_until_release());

        auto live = ObjectRef<GtkWidget>::sink(gtk_list_box_new());
        const std::function<bool()> kept_until_teardown = c.keep(live.get());
        ASSERT_TRUE(kept_until_teardown());
        // Teardown runs inside the loop, so the next case also shows that registering works again
        // afterwards.
        qev_gtk::teardown_backend_state();
        EXPECT_FALSE(kept_until_teardown());
    }
}

TEST_F(GtkObjectStates, RegistryTakesItsListenerWithIt) {
    // The count is compared with a starting value because the fixture's own registry and others
    // may already be listening.
    const std::size_t before = qev_spec::widget_destroy_listener_count();
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("gone"));
    {
        auto texts = ObjectStates<std::string>::create();
        EXPECT_EQ(qev_spec::widget_destroy_listener_count(), before + 1);
        // The entry makes the registry watch the label, which outlives it, so the label's end
        // comes when the registry is already gone.
        texts.insert(label.get(), "text");
    }
    EXPECT_EQ(qev_spec::widget_destroy_listener_count(), before);
    label.reset();  // the finalisation reaches no registry that is gone
}

}  // namespace
