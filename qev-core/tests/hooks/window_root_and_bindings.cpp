// The window root handler (with stand-in services), the picker event binding
// and the current-window scope over the core state.
#include <gtest/gtest.h>

#include <vector>

#include "qev/panic.hpp"
#include "qev_core/hooks/reactive_bindings.hpp"
#include "qev_core/hooks/window_root.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_reactive/reactive.hpp"
#include "qev_test/test_queue.hpp"

namespace qev_core::hooks {
namespace {

using tree::NodeEvent;
namespace events = tree::events;

// Writes each service call as a line of text, so one comparison checks calls, arguments and order
// together.
struct Recorded {
    std::vector<std::string> calls;
    // The returned functions capture this, so the object must stay in place for as long as the
    // handler made from them is used.
    WindowRootServices services() {
        return WindowRootServices{
            [this](NodeId r, double w, double h) {
                // Only the index of the root is printed, and sizes are cut to whole numbers to
                // keep the text short.
                calls.push_back("size " + std::to_string(r.index) + " " + std::to_string(int(w)) +
                                "x" + std::to_string(int(h)));
            },
            [this](NodeId r, qev_core::ambient::SizeClass c) {
                calls.push_back("class " + std::to_string(r.index) + " " + std::to_string(c.width) +
                                "," + std::to_string(c.height));
            },
            [this](NodeId r) { calls.push_back("close " + std::to_string(r.index)); },
            [this](NodeId r, bool a) {
                calls.push_back("active " + std::to_string(r.index) + " " + (a ? "on" : "off"));
            },
        };
    }
};

TEST(WindowRootHandler, HandlesItsThreeEventsAndClosesFromTheMainLoop) {
    // Takes the tasks posted for the main loop and holds them until run_ready(), so the test can
    // look at the state before the close happens.
    qev_test::TestQueue queue;
    Recorded rec;
    NodeId root{1, 7};
    tree::NodeHandler handler = window_root_handler(root, rec.services());
    handler(NodeEvent{events::WindowResized{1600, 900}});
    handler(NodeEvent{events::Clicked{}});
    handler(NodeEvent{events::WindowActive{true}});
    handler(NodeEvent{events::CloseRequested{}});
    // One resize makes two calls, the size first and then the size class, here 4,2 for 1600 by
    // 900. The click leaves no trace, and the close request has not acted yet.
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"size 7 1600x900", "class 7 4,2", "active 7 on"}));
    // Exactly one task was waiting. Closing from there means the root is not torn down while its
    // own handler is still running.
    ASSERT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(rec.calls.back(), "close 7");
}

TEST(WindowRootHandler, ActiveMarks) {
    NodeId a{1, 1}, b{1, 2};
    std::vector<ActiveMark> marks{{a, false}, {b, false}};
    // Activating one window clears the mark of the others, so after the next call only b is
    // active, although a was never told that it lost focus.
    apply_window_active(marks, a, true);
    apply_window_active(marks, b, true);
    EXPECT_FALSE(marks[0].active);
    EXPECT_TRUE(marks[1].active);
    // A deactivation of a may arrive after b has become active, and must not switch b off.
    apply_window_active(marks, a, false);  // only a's entry is touched
    EXPECT_TRUE(marks[1].active);
    apply_window_active(marks, b, false);
    EXPECT_FALSE(marks[1].active);
}

TEST(PickerEventBinding, WritesOnlyNonNegativeSelectedIndices) {
    using qev_reactive::Signal;
    // The signal is created under an owner of its own, so the test can dispose of it later and see
    // what a late event does.
    qev_reactive::OwnerKey owner = qev_reactive::create_child_owner();
    auto index = qev_reactive::with_owner(owner, [] { return Signal<uint64_t>::create(0); });
    struct Case {
        NodeEvent event;
        uint64_t expected;
    };
    // The rows share one signal and build on each other: 3 is written, -1 and the click leave it
    // at 3, and 0 replaces it. Zero is thus a valid index, while -1 must not be converted to a
    // huge unsigned number.
    std::vector<Case> cases{{NodeEvent{events::Selected{3}}, 3},
                            {NodeEvent{events::Selected{-1}}, 3},
                            {NodeEvent{events::Clicked{}}, 3},
                            {NodeEvent{events::Selected{0}}, 0}};
    for (const Case& c : cases) {
        set_from_event(owner, index, c.event);
        EXPECT_EQ(index.get_untracked(), c.expected);
    }
    // Writing takes place under the owner passed in, so the owner that was current before has to
    // be back afterwards.
    EXPECT_EQ(qev_reactive::current_owner(), qev_reactive::root_owner()) << "owner restored";
    qev_reactive::dispose_owner(owner);
    // The signal is gone with its owner, and an event that arrives this late is ignored without an
    // exception.
    EXPECT_NO_THROW(set_from_event(owner, index, NodeEvent{events::Selected{5}}));
}

TEST(CurrentWindowScope, SetsAndRestoresTheCoreSlot) {
    // Connects the scope function of the reactive library to the slot in the core state. The
    // library passes the window as a packed integer, hence pack() below.
    install_current_window_slot();
    core_state().current_window = NodeId{1, 4};
    NodeId seen{};
    // The body throws on purpose: the earlier window must come back during unwinding too, not only
    // on a normal return.
    EXPECT_THROW(qev_reactive::with_current_window(NodeId{2, 9}.pack(),
                                                   [&] {
                                                       seen = core_state().current_window;
                                                       throw qev::Panic("build failed");
                                                   }),
                 qev::Panic);
    // Inside the scope the slot held the new window, unpacked to the same id.
    EXPECT_EQ(seen, (NodeId{2, 9}));
    EXPECT_EQ(core_state().current_window, (NodeId{1, 4}));
}

}  // namespace
}  // namespace qev_core::hooks
