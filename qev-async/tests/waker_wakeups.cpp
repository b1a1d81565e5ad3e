// A wake before the wait is not lost; clones share one flag.
#include <gtest/gtest.h>

#include <chrono>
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
    std::thread t([waker] { waker.wake(); });
    waker.wait();
    t.join();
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
