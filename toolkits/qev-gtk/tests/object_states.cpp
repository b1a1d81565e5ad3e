// State kept beside GObjects goes when the tree releases the widget, with the
// object when it is finalised, or at the backend's teardown; a later object at
// the same address starts without it, and a registry's destroy listener goes
// with the registry.
#include "lib/state/object_states.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gtk_test_support.hpp"
#include "lib/widgets/placement.hpp"
#include "qev_gtk/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"
#include "text/label_style.hpp"

namespace {

using qev_gtk::ObjectRef;
using qev_gtk::ObjectStates;

class GtkObjectStates : public ::testing::Test {
  protected:
    void SetUp() override { qev_gtk_test::init_gtk(); }
    void TearDown() override { qev_gtk::teardown_backend_state(); }

    // A value that counts its release.
    std::shared_ptr<void> counted() {
        return std::shared_ptr<void>(nullptr, [count = releases](void*) { ++*count; });
    }

    ObjectStates<std::shared_ptr<void>> states = ObjectStates<std::shared_ptr<void>>::create();
    std::shared_ptr<int> releases = std::make_shared<int>(0);
};

TEST_F(GtkObjectStates, ReleasedWidgetLosesItsStateOnce) {
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("state"));
    GtkWidget* widget = label.get();
    states.insert(widget, counted());
    qev_gtk::text::set_label_style(widget, {.colour = std::optional<qev::Rgba>(qev::Rgba{1, 0, 0, 1})});
    ASSERT_TRUE(qev_gtk::text::label_record(widget).has_value());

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
    Case cases[] = {
        {"an event controller", ObjectRef<GObject>::adopt(G_OBJECT(gtk_gesture_click_new()))},
        {"a widget inside a widget",
         ObjectRef<GObject>::sink(G_OBJECT(gtk_label_new("inner")))},
        {"a plain object",
         ObjectRef<GObject>::adopt(G_OBJECT(gtk_string_object_new("row")))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        *releases = 0;
        gpointer address = c.object.get();
        states.insert(address, counted());
        states.insert(address, counted());  // the replaced value goes at once
        EXPECT_EQ(*releases, 1);
        c.object.reset();
        EXPECT_EQ(*releases, 2);
        EXPECT_FALSE(states.contains(address));
    }
}

TEST_F(GtkObjectStates, ErasedStateIsReleasedAndTheObjectStaysWatchedOnce) {
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("erase"));
    states.insert(label.get(), counted());
    states.erase(label.get());
    EXPECT_EQ(*releases, 1);
    states.insert(label.get(), counted());
    label.reset();
    EXPECT_EQ(*releases, 2);
}

TEST_F(GtkObjectStates, TeardownReleasesStateOfLiveObjects) {
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("live"));
    states.insert(label.get(), counted());
    qev_gtk::teardown_backend_state();
    EXPECT_EQ(*releases, 1);
    EXPECT_FALSE(states.contains(label.get()));
}

TEST_F(GtkObjectStates, RegistryTakesItsListenerWithIt) {
    const std::size_t before = qev_spec::widget_destroy_listener_count();
    auto label = ObjectRef<GtkWidget>::sink(gtk_label_new("gone"));
    {
        auto texts = ObjectStates<std::string>::create();
        EXPECT_EQ(qev_spec::widget_destroy_listener_count(), before + 1);
        texts.insert(label.get(), "text");
    }
    EXPECT_EQ(qev_spec::widget_destroy_listener_count(), before);
    label.reset();  // the finalisation reaches no registry that is gone
}

}  // namespace
