// A widget type defined with WidgetWithState: every instance owns its own
// state from initialisation until finalisation, so its dispose still sees
// it; a type name is registered once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev/panic.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"

namespace {

using qev_gtk::ObjectRef;

// One log shared by the state type, the dispose handler and the tests, created on first use. The
// fixture empties it around each test so that the exact comparisons hold.
std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}

struct Tracked {
    Tracked() { events().push_back("made"); }
    // The mark is read at destruction, so the log tells which instance ended.
    ~Tracked() { events().push_back("destroyed " + std::to_string(mark)); }
    int mark = 0;
};

using TrackedWidget = qev_gtk::WidgetWithState<Tracked>;

// Reads the state during dispose, which works only because the state lives until finalisation.
void tracked_dispose(GObject* object) {
    events().push_back("dispose sees " +
                       std::to_string(TrackedWidget::state_of(GTK_WIDGET(object)).mark));
    // The parent class comes from the type, not from the object's own class, whose dispose is this
    // very function and would recurse without end.
    G_OBJECT_CLASS(TrackedWidget::parent_class())->dispose(object);
}

GType tracked_type() {
    // The static keeps registration to a single run, since a second one under the same name
    // panics.
    static const GType type = TrackedWidget::register_type(
        "QevTestTrackedWidget",
        [](GtkWidgetClass* klass) { G_OBJECT_CLASS(klass)->dispose = &tracked_dispose; });
    return type;
}

ObjectRef<GtkWidget> new_tracked(int mark) {
    // A new widget starts with a floating reference; sinking it makes this ObjectRef the owner.
    auto widget = ObjectRef<GtkWidget>::sink(GTK_WIDGET(g_object_new(tracked_type(), nullptr)));
    TrackedWidget::state_of(widget.get()).mark = mark;
    return widget;
}

class GtkWidgetWithState : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        events().clear();
    }
    void TearDown() override { events().clear(); }
};

TEST_F(GtkWidgetWithState, EachInstanceOwnsItsStateUntilItIsFinalised) {
    ObjectRef<GtkWidget> first = new_tracked(1);
    ObjectRef<GtkWidget> second = new_tracked(2);
    EXPECT_EQ(events(), (std::vector<std::string>{"made", "made"}));

    // A reference beyond the caller's keeps the state with the widget.
    ObjectRef<GtkWidget> kept = first;
    first.reset();
    // The copy still holds a reference, so resetting first neither disposes the widget nor touches
    // its state.
    EXPECT_EQ(TrackedWidget::state_of(kept.get()).mark, 1);
    kept.reset();
    EXPECT_EQ(events(),
              (std::vector<std::string>{"made", "made", "dispose sees 1", "destroyed 1"}));

    second.reset();
    EXPECT_EQ(events(), (std::vector<std::string>{"made", "made", "dispose sees 1", "destroyed 1",
                                                  "dispose sees 2", "destroyed 2"}));
}

TEST_F(GtkWidgetWithState, ATypeNameIsRegisteredOnce) {
    // Registers the name here if no earlier test has, so this test also works when run alone.
    ASSERT_NE(tracked_type(), G_TYPE_INVALID);
    struct Other {};
    EXPECT_THROW(
        {
            try {
                // A different state type under the same name shows that the clash is about the
                // name.
                qev_gtk::WidgetWithState<Other>::register_type("QevTestTrackedWidget", nullptr);
            } catch (const qev::Panic& p) {
                EXPECT_STREQ(p.what(), "Type QevTestTrackedWidget has already been registered");
                // Rethrown so that the outer check still sees the exception after its message has
                // been compared.
                throw;
            }
        },
        qev::Panic);
}

}  // namespace
