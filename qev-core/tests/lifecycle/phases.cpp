// Phase delivery: one batch per phase, per-handler containment, registration
// during delivery, the single WillTerminate, and the undelivered-phase warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev/panic.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::lifecycle;

// Log target that the captured messages are filtered by.
constexpr const char* kTarget = "qev_core::lifecycle";

// Handlers, tree and pump services live outside the fixture and are shared between tests, so they
// are reset around each one; otherwise a handler capturing a finished test's fixture could still
// be called.
class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override { detail::reset_for_tests(); }
    void TearDown() override {
        detail::reset_for_tests();
        tree::install_tree(nullptr);
        tree::pump_services() = tree::PumpServices{};
        // Tests that never call watch_signal pass a default key here, so disposal has to accept
        // one.
        qev_reactive::dispose_owner(owner);
    }

    // A signal and an effect that counts how often it saw the signal change.
    void watch_signal() {
        owner = qev_reactive::create_root_owner();
        qev_reactive::with_owner(owner, [&] {
            value = qev_reactive::Signal<int>::create(0);
            qev_reactive::create_effect([this] {
                // The value is thrown away; reading it inside the effect is what subscribes the
                // effect to the signal.
                value.get();
                ++effect_runs;
            });
        });
    }

    qev_reactive::OwnerKey owner{};
    qev_reactive::Signal<int> value;
    // Creating the effect runs it once, so the count is already 1 when watch_signal returns.
    int effect_runs = 0;
    std::vector<std::string> ran;
};

// Codes 0 to 7 are the wire between raw numbers and phases; other tests here rely on them, for
// instance code 3 for WillResignActive.
TEST_F(LifecycleTest, PhaseNamesFollowTheCodes) {
    const char* names[] = {
        "WillLaunch",          "DidLaunch",          "DidBecomeActive",         "WillResignActive",
        "WillEnterForeground", "DidEnterBackground", "DidReceiveMemoryWarning", "WillTerminate"};
    for (uint8_t code = 0; code < 8; ++code) EXPECT_STREQ(phase_name(code), names[code]);
}

// The three handlers write 1, 2 and 3, but the effect sees a single change, because delivery holds
// the flush back until all of them have returned. The final 3 shows that they run in registration
// order.
TEST_F(LifecycleTest, AllHandlersOfAPhaseWriteInOneBatch) {
    watch_signal();
    for (int i = 1; i <= 3; ++i) {
        on_lifecycle(LifecyclePhase::DidLaunch, [this, i] { value.set(i); });
    }
    deliver(LifecyclePhase::DidLaunch);
    EXPECT_EQ(effect_runs, 2);  // the first run, then one flush after the last handler
    EXPECT_EQ(value.get_untracked(), 3);

    deliver(LifecyclePhase::WillResignActive);  // no handlers: nothing runs
    EXPECT_EQ(effect_runs, 2);
}

// One handler panics and one throws a plain int, so containment must not depend on the exception's
// type. The handler between them still runs, and each failure logs its own warning, with the same
// text since the cause is not included.
TEST_F(LifecycleTest, AFailingHandlerIsContainedAndTheOthersRun) {
    qev_test::LogCapture log;
    on_lifecycle(LifecyclePhase::DidLaunch, [] { qev::panic("first fails"); });
    on_lifecycle(LifecyclePhase::DidLaunch, [this] { ran.push_back("second"); });
    on_lifecycle(LifecyclePhase::DidLaunch, [] { throw 7; });
    EXPECT_NO_THROW(deliver(LifecyclePhase::DidLaunch));
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    const std::string warning =
        "an on_lifecycle(DidLaunch) handler panicked and was contained — the app continues.";
    EXPECT_EQ(log.messages(kTarget), (std::vector<std::string>{warning, warning}));

    // The runtime was put back: a later batch flushes normally.
    watch_signal();
    qev_reactive::batch([&] { value.set(1); });
    EXPECT_EQ(effect_runs, 2);
}

// A delivery runs the handlers that existed when it began. The first round runs one and adds one;
// the second runs those two and adds another, which is not called yet. This also keeps a handler
// that registers itself again from looping forever.
TEST_F(LifecycleTest, AHandlerAddedDuringDeliveryRunsFromTheNextDelivery) {
    on_lifecycle(LifecyclePhase::DidBecomeActive, [this] {
        ran.push_back("first");
        // The inner handler outlives the outer call, so it captures the fixture and no local of
        // the outer handler.
        on_lifecycle(LifecyclePhase::DidBecomeActive, [this] { ran.push_back("added"); });
    });
    deliver(LifecyclePhase::DidBecomeActive);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    ran.clear();
    deliver(LifecyclePhase::DidBecomeActive);
    // The handler added by this second delivery waits for the third.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "added"}));
}

// Two sources can announce the end of the application, so the second delivery is ignored. Other
// phases repeat: DidBecomeActive handlers run on each delivery.
TEST_F(LifecycleTest, WillTerminateReachesItsHandlersOnce) {
    on_lifecycle(LifecyclePhase::WillTerminate, [this] { ran.push_back("terminate"); });
    deliver(LifecyclePhase::WillTerminate);  // the last window closed
    deliver(LifecyclePhase::WillTerminate);  // the toolkit shuts down
    EXPECT_EQ(ran, std::vector<std::string>{"terminate"});
}

TEST_F(LifecycleTest, ThePumpDeliversLifecycleEvents) {
    qev_test::FakeToolkit::install_tree();
    install_pump_delivery();
    on_lifecycle(LifecyclePhase::WillResignActive, [this] { ran.push_back("resign"); });
    // The handler has run by the time post_event returns; the check below relies on that.
    tree::post_event(NodeId::first_root_target, tree::events::Lifecycle{3});
    EXPECT_EQ(ran, std::vector<std::string>{"resign"});
}

// Two handlers for one phase and two calls still give one warning, and the supported DidLaunch
// gives none. The outcome is the same with and without an installed tree.
TEST_F(LifecycleTest, UndeliveredPhasesAreWarnedOncePerPhase) {
    const std::string background =
        "an `on_lifecycle(DidEnterBackground)` handler was registered, but this backend never "
        "delivers that phase, so it will not run. Guard it with `qev::lifecycle_supported(..)` or "
        "a `qev::require_lifecycle!(..)` compile-time check (docs/lifecycle.md).";
    for (const bool with_tree : {true, false}) {
        // Needed inside the loop: phases already warned about are remembered, so without the reset
        // the second round would log nothing.
        detail::reset_for_tests();
        if (with_tree) qev_test::FakeToolkit::install_tree();
        qev_test::LogCapture log;
        on_lifecycle(LifecyclePhase::DidEnterBackground, [] {});
        on_lifecycle(LifecyclePhase::DidEnterBackground, [] {});
        on_lifecycle(LifecyclePhase::DidLaunch, [] {});
        warn_undelivered_phases();
        warn_undelivered_phases();
        EXPECT_EQ(log.messages(kTarget), std::vector<std::string>{background}) << with_tree;
        tree::install_tree(nullptr);
    }
    for (uint8_t phase = 0; phase < 8; ++phase) {
        // Codes 4, 5 and 6 (entering the foreground, entering the background, memory warning) are
        // the unsupported ones. The cast makes a failure print a number instead of a character.
        EXPECT_EQ(lifecycle_supported(phase), phase < 4 || phase == 7) << int(phase);
    }
}

}  // namespace
