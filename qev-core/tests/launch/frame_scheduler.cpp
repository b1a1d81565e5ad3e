// The frame scheduler keeps one hook: a replaced hook is released unrun, and
// a hook may replace itself while it runs.
#include "qev_core/launch/frame_scheduler.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace qev_core::frame;

// The hook belongs to the thread that set it, so a new thread starts without one and the tests
// cannot disturb each other. Waiting for its end keeps references captured by the body valid.
void on_fresh_thread(const std::function<void()>& body) {
    std::thread(body).join();
}

TEST(FrameScheduler, WithoutAHookTheTaskIsReleasedUnrun) {
    on_fresh_thread([] {
        auto alive = std::make_shared<int>(0);
        bool ran = false;
        // The task holds a second reference to alive. A count of 1 below shows that the refused
        // task was destroyed and not kept for later.
        EXPECT_FALSE(schedule_frame([&ran, keep = alive] { ran = true; }));
        EXPECT_FALSE(ran);
        EXPECT_EQ(alive.use_count(), 1);
    });
}

TEST(FrameScheduler, ASecondHookReplacesTheFirstWhichIsDroppedUncalled) {
    on_fresh_thread([] {
        std::vector<std::string> calls;
        std::vector<FrameTask> pending;
        auto first_capture = std::make_shared<int>(0);
        // This hook holds a second reference to first_capture, so the count below falls back to 1
        // only if replacing the hook destroys it at once.
        set_frame_scheduler(
            [&calls, keep = first_capture](FrameTask) { calls.push_back("first"); });
        set_frame_scheduler([&](FrameTask task) {
            calls.push_back("second");
            pending.push_back(std::move(task));
        });
        EXPECT_EQ(first_capture.use_count(), 1);  // released with the first hook

        bool ran = false;
        EXPECT_TRUE(schedule_frame([&ran] { ran = true; }));
        EXPECT_EQ(calls, std::vector<std::string>{"second"});
        EXPECT_FALSE(ran);  // the hook decides when
        // The hook stored the task, and calling it here plays the part of the frame that arrives
        // later.
        pending.at(0)();
        EXPECT_TRUE(ran);
    });
}

TEST(FrameScheduler, AHookMayReplaceItselfWhileItRuns) {
    on_fresh_thread([] {
        std::vector<std::string> calls;
        set_frame_scheduler([&calls](FrameTask) {
            calls.push_back("once");
            // Replaces the hook that is still running, so the scheduler has to keep the running
            // one alive until it returns. The inner capture refers to the vector itself and stays
            // valid after the outer hook is gone.
            set_frame_scheduler([&calls](FrameTask task) {
                calls.push_back("after");
                task();
            });
        });
        // True means that a hook received the task, not that the task ran: the first hook ignores
        // what it is given.
        EXPECT_TRUE(schedule_frame([] {}));
        bool ran = false;
        EXPECT_TRUE(schedule_frame([&ran] { ran = true; }));
        EXPECT_EQ(calls, (std::vector<std::string>{"once", "after"}));
        EXPECT_TRUE(ran);
    });
}

}  // namespace
