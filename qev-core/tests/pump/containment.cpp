// A failing handler is contained by the pump: one warning, the runtime's
// transient state reset, the rest of the queue kept and drained once more
// through the main poster. Runaway nesting is capped.
#include "pump_fixture.hpp"
#include "qev/panic.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/test_queue.hpp"

namespace pump_test {
namespace {

constexpr const char* kContained =
    "a native event handler panicked and was contained — the app continues, but reactive/UI "
    "state may be inconsistent until the next interaction. Cause: ";

TEST_F(PumpTest, AFailingHandlerIsContainedAndTheRestWaitsForOneMoreDrain) {
    qev_test::TestQueue queue;  // tasks posted to the main thread wait here
    int resets = 0;
    // Called once for each contained failure; the two cases below add up to the 2 checked at the
    // end.
    pump_services().after_contained_failure = [&] { ++resets; };
    struct Case {
        std::function<void()> fail;
        std::string cause;
    };
    // A panic passes its own text on as the cause. A thrown int carries no message, so the warning
    // has to fall back to "unknown panic".
    for (const Case& c : std::vector<Case>{{[] { qev::panic("boom"); }, "boom"},
                                           {[] { throw 42; }, "unknown panic"}}) {
        SCOPED_TRACE(c.cause);
        seen.clear();
        qev_test::LogCapture log;
        // New leaves for each case, because a handler stays on its node and the previous case's
        // failing one would otherwise run again.
        const NodeId a = leaf("A"), b = leaf("B");
        record(b);
        // The function is copied into the handler, which stays on the node after the temporary
        // list of cases is gone.
        add_node_handler(a, [f = c.fail](const NodeEvent&) { f(); });
        // Pushing only queues, so both clicks are waiting when the drain starts and the failure of
        // the first can strand the second.
        push_event(a.pack(), events::Clicked{});
        push_event(b.pack(), events::Clicked{});
        drain_events();
        EXPECT_EQ(log.messages("qev_core::tree"), (std::vector<std::string>{kContained + c.cause}));
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(queued_event_count(), 1u) << "the events not yet taken stay queued";
        // Running the queued task performs the second drain. B's click is seen only after it,
        // which shows that the failing drain did not carry on by itself.
        ASSERT_EQ(queue.run_ready(), 1u) << "one drain is scheduled for them";
        EXPECT_EQ(seen, (std::vector<std::string>{"B:click"}));
        EXPECT_EQ(queued_event_count(), 0u);
    }
    EXPECT_EQ(resets, 2);
}

TEST_F(PumpTest, NestingIsCappedAndTheRunningPumpDeliversTheRestInOrder) {
    qev_test::LogCapture log;
    const NodeId a = leaf("A");
    std::vector<int> order;
    int next = 0;
    add_node_handler(a, [&](const NodeEvent& e) {
        order.push_back(static_cast<int>(std::get<events::Selected>(e).index));
        // The handler for event k posts k + 1, from 0 up to 79. Each post nests another pump run
        // until the cap; after that the post only queues, and the pump already running picks the
        // event up when the handler returns.
        if (++next < 80) post_event(a.pack(), events::Selected{next});
    });
    post_event(a.pack(), events::Selected{0});
    // Must stop the test on a mismatch, since the loop below indexes 80 entries.
    ASSERT_EQ(order.size(), 80u);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    // Each nested run has to undo its own step of the depth count, or later posts would reach the
    // cap too early.
    EXPECT_EQ(core_state().drain_depth, 0u);
    // The warning appears once, although dozens of the 80 posts come after the cap is reached.
    EXPECT_EQ(log.messages("qev_core::tree"),
              (std::vector<std::string>{"node events nested 32 pump runs deep — further events are "
                                        "queued for the running pump instead of a nested one"}));
}

}  // namespace
}  // namespace pump_test
