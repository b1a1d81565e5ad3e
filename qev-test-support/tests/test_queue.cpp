// The test queue as a main loop: due order on the virtual clock, what a turn
// runs, the idle jump of `run_until`, and the posters it restores.
#include "qev_test/test_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_test {
namespace {

using qev_reactive::post_to_main;
using qev_reactive::post_to_main_after;

TEST(TestQueue, DelayedTasksRunInDueOrderAsTheClockAdvances) {
    TestQueue queue;
    std::vector<std::string> ran;
    post_to_main_after(30, [&] { ran.push_back("at 30"); });
    post_to_main_after(10, [&] {
        ran.push_back("at 10");
        post_to_main_after(5, [&] { ran.push_back("at 15"); });
        post_to_main([&] { ran.push_back("posted at 10"); });
    });
    post_to_main_after(0, [&] { ran.push_back("delayed 0"); });
    post_to_main([&] { ran.push_back("posted"); });

    // Both tasks are due at 0, so their posting order decides; the tasks at 10 and 30 stay queued.
    EXPECT_EQ(queue.run_all(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"delayed 0", "posted"}));
    EXPECT_EQ(queue.advance(9), 0u);
    EXPECT_EQ(queue.now_ms(), 9u);
    // The clock goes from 9 to 30 with stops at 10, 15 and 30. The task posted without delay at 10
    // is due at 10, so it runs before the one at 15.
    EXPECT_EQ(queue.advance(21), 4u);
    EXPECT_EQ(ran, (std::vector<std::string>{"delayed 0", "posted", "at 10", "posted at 10",
                                             "at 15", "at 30"}));
    EXPECT_EQ(queue.now_ms(), 30u);
    // Four posts from the test body and two from inside the task at 10.
    EXPECT_EQ(queue.posted(), 6u);
}

TEST(TestQueue, ATurnRunsWhatWasQueuedWhenItStarted) {
    TestQueue queue;
    int first = 0;
    int second = 0;
    post_to_main([&] {
        ++first;
        post_to_main([&] { ++second; });
    });
    // The inner task is posted while the turn runs, after its tasks were taken from the queue, so
    // it is left for the second call.
    EXPECT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(queue.run_ready(), 0u);
}

TEST(TestQueue, RunUntilTakesWorkerPostsAndJumpsTheClockWhenIdle) {
    TestQueue queue;
    bool fired = false;
    post_to_main_after(60'000, [&] { fired = true; });
    // The 60 seconds pass on the virtual clock only; the limit of 5 seconds is real time.
    EXPECT_TRUE(queue.run_until([&] { return fired; }, std::chrono::seconds(5)));
    EXPECT_EQ(queue.now_ms(), 60'000u);

    // The worker posts only once the queue has gone idle a few turns, so
    // run_until has to keep waiting for it.
    bool from_worker = false;
    // Atomic because the worker reads it while the condition below counts it up on the test's
    // thread. The flag from_worker can be a plain bool: the posted task sets it on the thread that
    // runs the queue.
    std::atomic<int> asked{0};
    std::thread worker([&] {
        // The deadline lets the worker end, and join() return, even if the condition is never
        // asked three times.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (asked.load() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        post_to_main([&] { from_worker = true; });
    });
    EXPECT_TRUE(queue.run_until([&] {
        ++asked;
        return from_worker;
    }));
    worker.join();
    EXPECT_GE(asked.load(), 3);

    // With nothing queued and a condition that stays false, only the real-time limit ends the
    // wait.
    EXPECT_FALSE(queue.run_until([] { return false; }, std::chrono::milliseconds(30)));
}

TEST(TestQueue, TheRunnerRunsEachTaskAndEffectsCanFlushAfterEach) {
    std::vector<int> seen;
    int handed = 0;
    TestQueue queue(
        [&](qev_reactive::MainTask task) {
            ++handed;
            task();
        },
        TestQueue::AfterEachTask::flush_effects);
    auto s = qev_reactive::Signal<int>::create(0);
    // The effect records each value it sees: 0 from its first run, then 1 and 2 from the flush
    // after each task.
    qev_reactive::create_effect([&, s] { seen.push_back(s.get()); });
    post_to_main([s] { s.set(1); });
    post_to_main([&, s] {
        // Holds only if the effect ran between the two tasks; a single flush at the end would
        // leave 0 as the last value here.
        EXPECT_EQ(seen.back(), 1) << "flushed after the first task";
        s.set(2);
    });
    queue.run_all();
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(TestQueue, ItsEndDropsQueuedTasksAndRestoresThePosters) {
    auto outer = std::make_unique<TestQueue>();
    auto dropped = std::make_shared<int>(0);
    {
        TestQueue inner;
        bool ran = false;
        post_to_main([&ran, dropped] { ran = true; });
        post_to_main_after(10, [&ran, dropped] { ran = true; });
        // One reference here and one in each of the two queued closures.
        EXPECT_EQ(dropped.use_count(), 3);
        EXPECT_EQ(outer->posted(), 0u) << "the inner queue is current";
        EXPECT_FALSE(ran);
    }
    // The closures were destroyed with the inner queue, which leaves the local reference.
    EXPECT_EQ(dropped.use_count(), 1) << "queued tasks are dropped unrun";
    int ran_outer = 0;
    post_to_main([&] { ++ran_outer; });
    // The inner queue's end made the outer one current again, so this post lands there.
    EXPECT_EQ(outer->run_all(), 1u);
    EXPECT_EQ(ran_outer, 1);
    outer.reset();
    EXPECT_FALSE(qev_reactive::has_main_poster()) << "no poster was installed before";
}

}  // namespace
}  // namespace qev_test
