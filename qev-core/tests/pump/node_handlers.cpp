// Owner-scoped node event handlers: a handler runs only while its owner lives,
// with that owner current, and sees the events delivered after it was added.
#include "qev_core/tree/node_handlers.hpp"

#include <thread>

#include "pump_fixture.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"

namespace pump_test {
namespace {

using qev_reactive::OwnerKey;

class NodeHandlerTest : public PumpTest {
  protected:
    // Registers a recording handler on `n` under the current owner.
    void watch(NodeId n, const std::string& name) {
        // Uses on_node_event, which ties the handler to the owner current at this call, while the
        // fixture's record adds a handler directly to the node.
        on_node_event(
            n, [this, name](const NodeEvent& e) { seen.push_back(name + ":" + describe(e)); });
    }
};

TEST_F(NodeHandlerTest, AHandlerWhoseOwnerWasDisposedNeverRuns) {
    const NodeId a = leaf("A");
    const OwnerKey page = qev_reactive::create_child_owner();
    // Makes the page the current owner just for the registration; the handler keeps that owner
    // afterwards.
    qev_reactive::with_owner(page, [&] { watch(a, "page"); });
    watch(a, "root");

    post_event(a.pack(), events::Clicked{});
    // Disposed between the two events: both handlers see the click, but only the one outside the
    // page sees the submit, which describe writes as "kind2".
    qev_reactive::dispose_owner(page);
    post_event(a.pack(), events::Submitted{});
    EXPECT_EQ(seen, (std::vector<std::string>{"page:click", "root:click", "root:kind2"}));
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.handlers_of(a).size(); }), 2u)
        << "the dead handler stays until the node goes";
}

TEST_F(NodeHandlerTest, AHandlerAddedDuringADeliveryMissesThatEventAndSeesTheNext) {
    const NodeId a = leaf("A");
    bool added = false;
    on_node_event(a, [&](const NodeEvent& e) {
        seen.push_back("first:" + describe(e));
        // The exchange flips the flag on the first event, so only one late handler is added.
        // Registering here needs the tree, which is free while handlers run.
        if (!std::exchange(added, true)) watch(a, "late");
    });
    post_event(a.pack(), events::Clicked{});
    post_event(a.pack(), events::Submitted{});
    // The click goes to the handlers present when its delivery began; the late one takes part from
    // the submit on, after the older handler.
    EXPECT_EQ(seen, (std::vector<std::string>{"first:click", "first:kind2", "late:kind2"}));
}

TEST_F(NodeHandlerTest, RegisteringWhileEventsWaitForARedrainDeliversThemToTheNewHandler) {
    const NodeId a = leaf("A");
    // Queued without a drain. The redrain request then asks the next accessor that releases the
    // tree to deliver it.
    push_event(a.pack(), events::Clicked{});
    request_redrain();
    // The handler is added within the borrow and the waiting click is delivered after the release,
    // so the new handler receives an event that was queued before it existed.
    watch(a, "new");
    EXPECT_EQ(seen, std::vector<std::string>{"new:click"})
        << "delivered before registration returned";
    EXPECT_FALSE(core_state().redrain);
}

TEST_F(NodeHandlerTest, TheClosureRunsUnderItsOwnerAndTheDeliveringOwnerIsPutBack) {
    const NodeId a = leaf("A");
    const OwnerKey row = qev_reactive::create_child_owner();
    const OwnerKey elsewhere = qev_reactive::create_child_owner();
    std::vector<OwnerKey> current;
    std::optional<qev_reactive::Signal<int>> made;
    qev_reactive::with_owner(row, [&] {
        on_node_event(a, [&](const NodeEvent& e) {
            current.push_back(qev_reactive::current_owner());
            // The signal belongs to whichever owner is current on creation. Its lifetime is used
            // at the end to tell the handler's owner from the delivering one.
            if (std::holds_alternative<events::Clicked>(e))
                made = qev_reactive::Signal<int>::create(1);
            if (std::holds_alternative<events::Submitted>(e)) qev::panic("handler failed");
        });
    });

    // Delivery takes place under an unrelated owner, so the tests can see both the switch to the
    // row and the return from it.
    qev_reactive::with_owner(elsewhere, [&] {
        post_event(a.pack(), events::Clicked{});
        EXPECT_EQ(qev_reactive::current_owner(), elsewhere);
        // A failure leaves the handler with the delivering owner put back; the
        // guard that catches it decides what happens next.
        const NodeHandler handler = with_tree([&](NativeTree& t) { return t.handlers_of(a); })[0];
        // Called directly, since a pump run would contain the panic and hide whether it left the
        // handler.
        EXPECT_THROW(handler(events::Submitted{}), qev::Panic);
        EXPECT_EQ(qev_reactive::current_owner(), elsewhere);
    });
    // One entry for the posted click and one for the direct call, which records its owner before
    // it panics.
    EXPECT_EQ(current, (std::vector<OwnerKey>{row, row}));

    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(made->try_with([](int) {}));
    // The order matters: the delivering owner goes first and the signal survives, then disposing
    // the row ends it.
    qev_reactive::dispose_owner(elsewhere);
    EXPECT_TRUE(made->try_with([](int) {})) << "not owned by the delivering scope";
    qev_reactive::dispose_owner(row);
    EXPECT_FALSE(made->try_with([](int) {})) << "owned by the handler's scope";
}

TEST(NodeHandlers, RegisteringWithoutATreeIsAProgrammingError) {
    std::thread([] {
        try {
            on_node_event(NodeId{1, 0}, [](const NodeEvent&) {});
            // Without this, a registration that returned normally would let the test pass.
            ADD_FAILURE() << "no panic";
        } catch (const qev::Panic& p) {
            EXPECT_STREQ(p.what(), "qev: no tree installed on this thread");
        }
    }).join();
}

}  // namespace
}  // namespace pump_test
