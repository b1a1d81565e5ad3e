// The step runner between a server thread and the test's main queue: the
// waits it computes, retries until the tree exists, the answer when the
// main thread drops or never runs a step, and the text of that answer.
#include <gtest/gtest.h>

#include <future>

#include "qev_core/tree/tree_access.hpp"
#include "qev_script/runner.hpp"
#include "qev_script_test/turn_until.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/stderr_capture.hpp"
#include "qev_test/test_queue.hpp"

namespace {

using qev_script::Reply;
using qev_script::Step;
using Clock = std::chrono::steady_clock;

std::string no_response(std::string_view secs) {
    return "main thread did not respond within " + std::string(secs) +
           "s — raise QEV_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow";
}

class StepRunner : public ::testing::Test {
  protected:
    void TearDown() override {
        qev_core::tree::install_tree(nullptr);
        queue.drop_queued();
    }

    // Runs the step on a server-side thread, with `own_wait` for a step that
    // names none, while `turn` drives the main queue; answers the reply. The
    // turns are paced by the short wait on the reply between them.
    static Reply run(const Step& step, const std::function<void()>& turn,
                     double own_wait = qev_script::kDefaultOwnWaitSecs) {
        auto reply = std::async(std::launch::async, [step, own_wait] {
            return qev_script::run_on_main(step, own_wait);
        });
        script_test::turn_until(
            [&] {
                return reply.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
            },
            turn, std::chrono::seconds(60));
        return reply.get();
    }

    qev_test::TestQueue queue;
};

TEST_F(StepRunner, OwnWaitComesFromTimeoutSecsOnlyWhenAboveZero) {
    struct Case {
        Step step;
        double secs;
    } cases[] = {
        {Step{Step::WaitIdle{}}, 5},
        {Step{Step::WaitFor{.id = "x", .timeout_secs = 10}}, 10},
        {Step{Step::WaitFor{.id = "x", .timeout_secs = 0}}, 5},
        {Step{Step::WaitFor{.id = "x", .timeout_secs = -3}}, 5},
        {Step{Step::WaitFor{.id = "x"}}, 5},
        {Step{Step::AssertText{.id = "x", .timeout_secs = 2.5}}, 2.5},
        {Step{Step::WebEval{.id = "x", .script = "1", .timeout_secs = 7}}, 7},
        {Step{Step::WaitFor{.id = "x", .timeout_secs = 1e300}}, 1e9},
    };
    for (const Case& c : cases) EXPECT_EQ(qev_script::own_wait_secs(c.step), c.secs);
}

TEST_F(StepRunner, MainWaitIsAFiniteNumberAboveZeroElseThirtySeconds) {
    struct Case {
        const char* text;
        double secs;
    } cases[] = {{nullptr, 30}, {"2.5", 2.5}, {"60", 60},  {"0", 30}, {"-1", 30},
                 {"inf", 30},   {"nan", 30},  {"abc", 30}, {"", 30}};
    for (const Case& c : cases) {
        qev_test::ScopedEnv env("QEV_SCRIPT_MAIN_TIMEOUT_SECS", c.text);
        EXPECT_EQ(qev_script::main_wait_secs(), c.secs) << (c.text ? c.text : "unset");
    }
}

TEST_F(StepRunner, AStepBeforeTheTreeExistsIsRetriedUntilItIsInstalled) {
    int turns = 0;
    const Reply reply = run(Step{Step::WaitIdle{}}, [&] {
        if (++turns == 20) qev_test::FakeToolkit::install_tree();
        queue.run_ready();
    });
    EXPECT_EQ(reply, Reply::success());
}

TEST_F(StepRunner, WithoutATreeTheAnswerIsStillStartingOnceTheOwnWaitHasPassed) {
    constexpr double own_wait = 0.5;
    const auto begun = Clock::now();
    const Reply reply = run(
        Step{Step::WaitIdle{}}, [this] { queue.run_ready(); }, own_wait);
    EXPECT_EQ(reply, Reply::fail("the app is still starting", true));
    EXPECT_GE(Clock::now() - begun, std::chrono::duration<double>(own_wait));
}

TEST_F(StepRunner, ADroppedTaskIsAnsweredAtOnceWithTheAttemptsWaitRounded) {
    struct Case {
        const char* main_wait;
        const char* shown;
    } cases[] = {{nullptr, "30"}, {"6.5", "6"}, {"7.5", "8"}, {"2.5", "5"}, {"abc", "30"}};
    qev_test::FakeToolkit::install_tree();
    for (const Case& c : cases) {
        qev_test::ScopedEnv env("QEV_SCRIPT_MAIN_TIMEOUT_SECS", c.main_wait);
        const auto begun = Clock::now();
        const Reply reply = run(Step{Step::WaitIdle{}}, [this] { queue.drop_queued(); });
        EXPECT_EQ(reply, Reply::fail(no_response(c.shown), false));
        EXPECT_LT(Clock::now() - begun, std::chrono::seconds(4)) << "not waited out";
    }
}

TEST_F(StepRunner, ABlockedMainThreadTimesOutAndTheStaleStepIsDroppedLater) {
    qev_test::FakeToolkit::install_tree();
    // The attempt waits the larger of the own wait and the main wait.
    qev_test::ScopedEnv env("QEV_SCRIPT_MAIN_TIMEOUT_SECS", "0.5");
    constexpr double own_wait = 2;
    const auto begun = Clock::now();
    const Reply reply = run(
        Step{Step::WaitIdle{}}, [] {}, own_wait);
    EXPECT_EQ(reply, Reply::fail(no_response("2"), false));
    EXPECT_GE(Clock::now() - begun, std::chrono::duration<double>(own_wait));
    // The main thread recovers: the abandoned attempt runs and does nothing.
    EXPECT_EQ(queue.run_ready(), 1u);
}

}  // namespace
