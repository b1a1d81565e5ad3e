// A wake before the wait is not lost; clones share one flag.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "qev/panic.hpp"
#include "qev_async/waker.hpp"

using namespace std::chrono_literals;

TEST(WakerWakeups, WakeBeforeWaitIsKeptAndConsumed) {
    qev_async::Waker waker;
    const qev_async::Waker clone = waker;
    clone.wake();
    EXPECT_TRUE(waker.wait_for(0ns));
    EXPECT_FALSE(waker.wait_for(1ms));
    EXPECT_TRUE(clone.same_as(waker));
    EXPECT_FALSE(qev_async::Waker().same_as(waker));
}

TEST(WakerWakeups, WakeFromAnotherThreadReleasesWait) {
    qev_async::Waker waker;
    std::promise<void> returned;
    std::future<void> wait_returned = returned.get_future();
    std::thread waiter([waker, &returned] {
        waker.wait();
        returned.set_value();
    });
    std::thread t([waker] { waker.wake(); });
    t.join();
    // `wait` has no limit of its own: past the deadline the test wakes it
    // once more, so that a lost wake fails the test instead of hanging it.
    const bool released = wait_returned.wait_for(10s) == std::future_status::ready;
    if (!released) waker.wake();
    waiter.join();
    EXPECT_TRUE(released) << "the wake from another thread did not release wait";
}

TEST(WakerWakeups, ACallingWakerRunsItsFunctionOnEveryWakeAndCannotBeWaitedOn) {
    int wakes = 0;
    const qev_async::Waker waker = qev_async::Waker::calling([&] { ++wakes; });
    const qev_async::Waker clone = waker;
    clone.wake();
    waker.wake();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(clone.same_as(waker));
    try {
        waker.wait_for(0ns);
        ADD_FAILURE() << "waiting on a calling waker returned";
    } catch (const qev::Panic& p) {
        EXPECT_STREQ(p.what(), "qev-async: a calling waker cannot be waited on");
    }
}
