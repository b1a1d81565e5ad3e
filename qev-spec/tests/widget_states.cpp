// Per-widget registries forget a destroyed widget and release its value once;
// a registry made during a notification is not told about that widget; a
// registry's listener goes with the registry.
#include "qev_spec/widget_states.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "qev/panic.hpp"

namespace {

// Counts its releases through a shared counter.
struct Tracked {
    // Shared with the test, so the count can still be read after the last Tracked is gone; a move
    // leaves it null.
    std::shared_ptr<int> releases;
    Tracked(std::shared_ptr<int> r) : releases(std::move(r)) {}
    Tracked(const Tracked&) = default;
    Tracked(Tracked&& o) noexcept = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() {
        // A moved-from object has no counter left, so a value passed along through moves counts
        // once, at its final place.
        if (releases) ++*releases;
    }
};

// Only their addresses matter: they serve as registry keys and the ints are never read. The tests
// share both keys, so a listener that one test leaves on the thread also sees notifications from
// later ones.
int widget_a, widget_b;

TEST(WidgetStates, DestroyForgetsEveryRegistryAndReleasesOnce) {
    auto releases = std::make_shared<int>(0);
    auto states = qev_spec::WidgetStates<Tracked>::create();
    auto texts = qev_spec::WidgetStates<std::string>::create();
    states.insert(&widget_a, Tracked(releases));
    texts.insert(&widget_a, "label");
    texts.insert(&widget_b, "other");
    *releases = 0;  // moved-from temporaries do not count

    // Two registries with different value types hold widget_a, and this one call has to reach
    // both; widget_b's entry shows that only the named key is dropped.
    qev_spec::notify_widget_destroyed(&widget_a);
    EXPECT_EQ(*releases, 1);
    EXPECT_FALSE(states.get(&widget_a).has_value());
    EXPECT_FALSE(texts.get(&widget_a).has_value());
    EXPECT_EQ(texts.get(&widget_b), std::optional<std::string>("other"));

    qev_spec::notify_widget_destroyed(&widget_a);
    EXPECT_EQ(*releases, 1) << "a second notification releases nothing";
}

TEST(WidgetStates, InsertReplacesAndWithValueEditsInPlace) {
    auto texts = qev_spec::WidgetStates<std::string>::create();
    texts.insert(&widget_a, "one");
    texts.insert(&widget_a, "two");
    // The callback gets the stored string itself, not a copy: "two" becomes "two!", which the get
    // below reads back.
    EXPECT_TRUE(texts.with_value(&widget_a, [](std::string& s) { s += "!"; }));
    EXPECT_EQ(texts.get(&widget_a), std::optional<std::string>("two!"));
    // For a key without a value the callback must not run at all; the false answer alone would not
    // show that, so FAIL reports it.
    EXPECT_FALSE(texts.with_value(&widget_b, [](std::string&) { FAIL(); }));
    qev_spec::notify_widget_destroyed(&widget_a);
}

TEST(WidgetStates, RegistryMadeDuringANotificationIsNotToldAboutThatWidget) {
    // Listeners live as long as the thread, so their state is shared, not local.
    struct Late {
        std::optional<qev_spec::WidgetStates<int>> states;
        int calls = 0;
        // Limits the set-up to the first notification for widget_b; otherwise a second one would
        // replace the registry and add another counting listener.
        bool armed = true;
    };
    auto late = std::make_shared<Late>();
    qev_spec::add_widget_destroy_listener([late](qev_spec::WidgetKey w) {
        if (w != &widget_b || !late->armed) return;
        late->armed = false;
        late->states = qev_spec::WidgetStates<int>::create();
        late->states->insert(&widget_b, 7);
        // It ignores its key and counts each notification it is told of. Added in the middle of
        // one, it must miss that one and count the next, so calls goes from 0 to 1.
        qev_spec::add_widget_destroy_listener([late](qev_spec::WidgetKey) { ++late->calls; });
    });
    qev_spec::notify_widget_destroyed(&widget_b);
    ASSERT_TRUE(late->states.has_value());
    EXPECT_EQ(late->states->get(&widget_b), std::optional<int>(7));
    EXPECT_EQ(late->calls, 0);
    // The first listener returns early now, so it is the registry's own listener that has to drop
    // the 7.
    qev_spec::notify_widget_destroyed(&widget_b);
    EXPECT_FALSE(late->states->get(&widget_b).has_value());
    EXPECT_EQ(late->calls, 1);
}

TEST(WidgetStates, ListenerAndValuesGoWithTheLastCopyOfTheRegistry) {
    // Earlier tests may have left listeners on the thread, so the checks compare with this
    // starting count, not with zero.
    const std::size_t before = qev_spec::widget_destroy_listener_count();
    auto releases = std::make_shared<int>(0);
    {
        auto states = qev_spec::WidgetStates<Tracked>::create();
        // The copy shares its registry with states and adds no listener, hence before + 1 for the
        // two handles.
        const auto copy = states;
        EXPECT_EQ(qev_spec::widget_destroy_listener_count(), before + 1);
        states.insert(&widget_a, Tracked(releases));
        *releases = 0;
    }
    EXPECT_EQ(*releases, 1);
    EXPECT_EQ(qev_spec::widget_destroy_listener_count(), before);
    qev_spec::notify_widget_destroyed(&widget_a);
    EXPECT_EQ(*releases, 1);
}

TEST(WidgetStates, ClearingReleasesEveryRegistryAndKeepsItUsable) {
    auto releases = std::make_shared<int>(0);
    auto states = qev_spec::WidgetStates<Tracked>::create();
    auto texts = qev_spec::WidgetStates<std::string>::create();
    states.insert(&widget_a, Tracked(releases));
    states.insert(&widget_b, Tracked(releases));
    texts.insert(&widget_a, "label");
    *releases = 0;
    // One Tracked value for each widget gives the count of 2.
    qev_spec::clear_widget_states();
    EXPECT_EQ(*releases, 2);
    EXPECT_FALSE(states.contains(&widget_b));
    EXPECT_FALSE(texts.contains(&widget_a));
    texts.insert(&widget_a, "again");
    EXPECT_EQ(texts.get(&widget_a), std::optional<std::string>("again"));
    qev_spec::notify_widget_destroyed(&widget_a);
}

TEST(WidgetStates, RegistryThatGoesDuringANotificationIsNotTold) {
    auto holder = std::make_shared<std::optional<qev_spec::WidgetStates<std::string>>>();
    // Added before the registry exists, so that with listeners told in the order they were added,
    // the reset destroys the registry while its own listener still waits for its turn.
    const qev_spec::WidgetDestroyListenerId id =
        qev_spec::add_widget_destroy_listener([holder](qev_spec::WidgetKey) { holder->reset(); });
    holder->emplace(qev_spec::WidgetStates<std::string>::create());
    (*holder)->insert(&widget_a, "gone with the registry");
    qev_spec::notify_widget_destroyed(&widget_a);
    EXPECT_FALSE(holder->has_value());
    // No registry owns this listener, so it has to be removed by hand.
    qev_spec::remove_widget_destroy_listener(id);
}

TEST(WidgetStates, ReleaseMayUseTheSameRegistry) {
    auto states = qev_spec::WidgetStates<std::shared_ptr<void>>::create();
    // The value's release inserts into the registry it was taken from.
    auto registry = std::make_shared<qev_spec::WidgetStates<std::shared_ptr<void>>>(states);
    // A shared_ptr made from nullptr with a deleter still runs the deleter when its last owner
    // goes. The deleter holds the registry that will hold the value, a cycle that ends when the
    // value is released.
    std::shared_ptr<void> value(nullptr,
                                [registry](void*) { registry->insert(&widget_b, nullptr); });
    // Moved, so that the registry has the only reference; a copy kept here would put the release
    // off until after the check for widget_b.
    states.insert(&widget_a, std::move(value));
    qev_spec::notify_widget_destroyed(&widget_a);
    EXPECT_TRUE(states.contains(&widget_b));
    qev_spec::notify_widget_destroyed(&widget_b);
}

TEST(WidgetStates, UseDuringAnOperationIsABorrowConflict) {
    auto texts = qev_spec::WidgetStates<std::string>::create();
    texts.insert(&widget_a, "x");
    // with_value is still busy with the registry when the callback calls get. The panic passes out
    // through with_value, and the registry must still take the notification that follows.
    EXPECT_THROW(texts.with_value(&widget_a, [&](std::string&) { texts.get(&widget_a); }),
                 qev::Panic);
    qev_spec::notify_widget_destroyed(&widget_a);
}

}  // namespace
