// Timers run once, in deadline order with ties by registration, on the timer
// thread; cancelled timers never run.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "qev_async/timer.hpp"
#include "qev_async/waker.hpp"

using namespace std::chrono_literals;
using qev_async::Waker;

namespace {

std::string current_thread_name() {
    // Linux thread names take at most 16 bytes with the terminator, so 32 are enough; the zero
    // fill keeps the result a valid string if the call fails.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Callbacks add on the timer thread while the test reads on its own, so both sides lock; get
// returns a copy that needs no lock afterwards.
struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(e));
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

}  // namespace

TEST(TimerOrdering, EqualDeadlinesRunInRegistrationOrder) {
    Log log;
    Waker done;
    // Computed once so that the ties are exact: register_timer reads the clock on each call, which
    // could give each timer its own deadline.
    const auto deadline = std::chrono::steady_clock::now() + 20ms;
    for (const char* name : {"a", "b", "c"}) {
        qev_async::detail::register_timer_at(deadline, [&log, name] { log.add(name); });
    }
    // An earlier deadline registered last still runs first.
    qev_async::detail::register_timer_at(deadline - 10ms, [&log] { log.add("early"); });
    // Has the highest id at the shared deadline, so it runs after a, b and c, and the log is
    // complete when the wait returns.
    qev_async::detail::register_timer_at(deadline, [&done] { done.wake(); });
    ASSERT_TRUE(done.wait_for(5s));
    EXPECT_EQ(log.get(), (std::vector<std::string>{"early", "a", "b", "c"}));
}

TEST(TimerOrdering, ZeroDelayRunsOnTimerThreadNotOnCaller) {
    std::string ran_on;
    Waker done;
    qev_async::register_timer(0ns, [&] {
        // A plain string is enough: wake and wait_for lock the same mutex, so this write is
        // visible once the wait has succeeded.
        ran_on = current_thread_name();
        done.wake();
    });
    ASSERT_TRUE(done.wait_for(5s));
    EXPECT_EQ(ran_on, "qev-timers");
    EXPECT_NE(current_thread_name(), "qev-timers");
}

TEST(TimerOrdering, CancelledTimerNeverRunsAndCancelTwiceIsHarmless) {
    std::atomic<int> runs{0};
    const auto id = qev_async::register_timer(30ms, [&] { ++runs; });
    qev_async::cancel_timer(id);
    qev_async::cancel_timer(id);
    qev_async::cancel_timer(987654321);
    Waker later;
    // Due after the cancelled 30 ms timer, whose heap entry stays behind after the cancel. By the
    // time this one fires, that entry has been popped and found to have no callback.
    qev_async::register_timer(60ms, [&] { later.wake(); });
    ASSERT_TRUE(later.wait_for(5s));
    EXPECT_EQ(runs.load(), 0);
}

TEST(TimerOrdering, AbsurdDelaySaturatesAndEarlierTimerStillWakesThread) {
    std::atomic<int> far_runs{0};
    const auto far =
        qev_async::register_timer(std::chrono::nanoseconds::max(), [&] { ++far_runs; });
    // The thread waits for the far deadline; a nearer one must wake it.
    Waker near;
    qev_async::register_timer(10ms, [&] { near.wake(); });
    ASSERT_TRUE(near.wait_for(5s));
    EXPECT_EQ(far_runs.load(), 0);
    // Drops the callback, which refers to a local of this test; only its heap entry remains.
    qev_async::cancel_timer(far);
}

TEST(TimerOrdering, CallbackRegisteringZeroDelayTimerSeesItRunNext) {
    Log log;
    Waker done;
    qev_async::register_timer(0ns, [&] {
        // Callbacks run with the timer mutex released, so registering from inside one does not
        // deadlock. The same thread must finish the outer callback before it can pop the inner
        // timer, which puts "outer" first.
        qev_async::register_timer(0ns, [&] {
            log.add("inner");
            done.wake();
        });
        log.add("outer");
    });
    ASSERT_TRUE(done.wait_for(5s));
    EXPECT_EQ(log.get(), (std::vector<std::string>{"outer", "inner"}));
}

TEST(TimerOrdering, IdsIncrease) {
    const auto a = qev_async::register_timer(1h, [] {});
    const auto b = qev_async::register_timer(1h, [] {});
    EXPECT_GT(a, 0u);
    // One counter serves the whole process, so this holds as long as no other registration comes
    // between the two.
    EXPECT_EQ(b, a + 1);
    qev_async::cancel_timer(a);
    qev_async::cancel_timer(b);
}

TEST(TimerOrdering, FailingCallbackIsContainedAndLaterTimersStillRun) {
    // Its deadline is no later than the next timer's and its id is lower, so the throw comes
    // before the wake.
    qev_async::register_timer(0ns, [] { throw std::runtime_error("boom"); });
    Waker after;
    qev_async::register_timer(0ns, [&] { after.wake(); });
    EXPECT_TRUE(after.wait_for(5s));
}
