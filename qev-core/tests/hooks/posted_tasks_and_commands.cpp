// The posted-task guard and the command hook entry points.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qev/panic.hpp"
#include "qev_core/hooks/commands.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using namespace qev_core;

// Covers both kinds of failure, a panic with a message and a thrown value that is no exception
// class. In each case run_posted_task returns normally.
TEST(PostedTask, AFailureIsLoggedOnceAndTheNextTaskRuns) {
    qev_test::LogCapture log;
    struct Case {
        std::function<void()> fail;
        const char* cause;
    };
    // A thrown int carries no text to report, so its cause reads "unknown panic".
    const Case cases[] = {{[] { qev::panic("boom"); }, "boom"},
                          {[] { throw 42; }, "unknown panic"}};
    for (const Case& c : cases) {
        // Each round starts with an empty log, because the check below compares the whole list of
        // messages.
        log.clear();
        auto probe = std::make_shared<int>(0);
        // The shared pointer moves into the task below, which leaves the task as its only owner.
        // The weak pointer therefore expires only when the task and its captures have been
        // destroyed.
        const std::weak_ptr<int> watch = probe;
        run_posted_task([fail = c.fail, probe = std::move(probe)] { fail(); });
        EXPECT_TRUE(watch.expired()) << "the failed task is released";
        // Comparing with a list of one also proves that the failure was logged once and not again
        // further out.
        EXPECT_EQ(log.messages("qev_core"),
                  std::vector<std::string>{
                      std::string("a posted main-thread task panicked and was contained — the "
                                  "app continues, but reactive/UI state may be inconsistent until "
                                  "the next interaction. Cause: ") +
                      c.cause});
        bool next_ran = false;
        run_posted_task([&] { next_ran = true; });
        EXPECT_TRUE(next_ran);
    }
}

class CommandHooksTest : public ::testing::Test {
  protected:
    // The hooks live in the core state, which outlasts a test, and they capture the fixture or its
    // locals. Leaving one installed would let a later test call into destroyed objects.
    void TearDown() override {
        *core_state().edit_command_hook.borrow_mut() = std::nullopt;
        *core_state().history_command_hook.borrow_mut() = std::nullopt;
    }
    std::vector<int> edits, histories;
};

// Without a hook the edit command is simply ignored, while the history command also reports false,
// so its caller can tell that nobody handled it.
TEST_F(CommandHooksTest, NoHookMeansNothingRuns) {
    invoke_edit_command(1);
    EXPECT_FALSE(invoke_history_command(HistoryCommand::Undo));
}

TEST_F(CommandHooksTest, TheEditHookGetsTheLowByte) {
    *core_state().edit_command_hook.borrow_mut() =
        qev::SharedFn<void(uint8_t)>([this](uint8_t kind) { edits.push_back(kind); });
    // The hook takes a single byte: 0x103 is 259, and its low byte is 3.
    invoke_edit_command(0x103);
    EXPECT_EQ(edits, std::vector<int>{3});
}

TEST_F(CommandHooksTest, AHookMayReplaceItselfAndItsWritesNotifyOnce) {
    const qev_reactive::OwnerKey owner = qev_reactive::create_root_owner();
    qev_reactive::Signal<int> value;
    int runs = 0;
    qev_reactive::with_owner(owner, [&] {
        value = qev_reactive::Signal<int>::create(0);
        // The effect runs once on creation, which already brings runs to 1.
        qev_reactive::create_effect([&] {
            value.get();
            ++runs;
        });
    });
    *core_state().history_command_hook.borrow_mut() =
        qev::SharedFn<void(uint8_t)>([&](uint8_t command) {
            histories.push_back(command);
            // Two writes inside one hook call must be batched: one run at creation plus one
            // afterwards makes 2, where separate notifications would make 3.
            value.set(1);
            value.set(2);
            *core_state().history_command_hook.borrow_mut() = std::nullopt;
        });
    // The hook empties its own slot while it runs. The call must therefore neither hold a borrow
    // of the slot nor rely on the slot to keep the running function alive.
    EXPECT_TRUE(invoke_history_command(HistoryCommand::Redo));
    EXPECT_EQ(histories, std::vector<int>{1});
    EXPECT_EQ(runs, 2);
    // The slot is empty now, so the same call that succeeded above reports false.
    EXPECT_FALSE(invoke_history_command(HistoryCommand::Undo));
    // The effect refers to locals of this test, so it is disposed of before they go out of scope.
    qev_reactive::dispose_owner(owner);
}

TEST_F(CommandHooksTest, RootRequestsReachTheHooksAndTheRouter) {
    *core_state().edit_command_hook.borrow_mut() =
        qev::SharedFn<void(uint8_t)>([this](uint8_t kind) { edits.push_back(kind); });
    *core_state().history_command_hook.borrow_mut() =
        qev::SharedFn<void(uint8_t)>([this](uint8_t command) { histories.push_back(command); });
    std::vector<std::string> routes;
    // The handler sorts events by type: history and edit commands go to the hooks in the core
    // state, routes to the function passed in here.
    const tree::NodeHandler handler = hooks_core::root_request_handler(
        [&](const std::string& route) { routes.push_back(route); });
    handler(tree::events::HistoryCommand{0});
    handler(tree::events::HistoryCommand{1});
    handler(tree::events::EditCommand{2});
    handler(tree::events::OpenRoute{"browse/top"});
    // An event of another type is ignored and adds to none of the three lists.
    handler(tree::events::Clicked{});
    EXPECT_EQ(histories, (std::vector<int>{0, 1}));
    EXPECT_EQ(edits, std::vector<int>{2});
    EXPECT_EQ(routes, std::vector<std::string>{"browse/top"});
    // An empty router is allowed: the route is dropped, where calling an empty std::function would
    // throw.
    EXPECT_NO_THROW(hooks_core::root_request_handler({})(tree::events::OpenRoute{"x"}));
}

}  // namespace
