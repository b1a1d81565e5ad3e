// Main-thread tasks: synchronous first poll, wakes that post instead of
// recursing, cancellation from inside a poll, Delay on the monotonic clock,
// `after` and its cancellation, and a fetch of the in-process test server
// awaited on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "qev_core/hooks/posted_task.hpp"
#include "qev_core/present/delay.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_part_http/client.hpp"
#include "qev_test/test_queue.hpp"

using namespace qev_core::present;
using namespace std::chrono_literals;

namespace {

// Follows main-thread tasks from spawn to their end. spawn polls a task once right away; if it is
// pending, it stays under its id until a poll answers Ready or it is cancelled. Later polls come
// from wakes, which post a job to the queue, and delays and fetches end in such a wake too. The
// test thread acts as the main thread by running that queue.
class TaskExecutor : public ::testing::Test {
  protected:
    // The time on the queue's clock, which the delayed poster follows.
    std::chrono::milliseconds now() const { return std::chrono::milliseconds(queue.now_ms()); }

    qev_test::TestQueue queue{qev_core::run_posted_task};
};

TEST_F(TaskExecutor, AFutureReadyAtOnceIsGoneBeforeSpawnReturns) {
    int polls = 0;
    const uint64_t id = spawn([&](Context&) {
        ++polls;
        return Poll::Ready;
    });
    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(task_exists(id));
    cancel_task(id);  // unknown by now: nothing
    poll_task(id);
    EXPECT_EQ(polls, 1);
}

TEST_F(TaskExecutor, ASelfWakeIsPolledOnALaterTurnNotRecursively) {
    int polls = 0;
    const uint64_t id = spawn([&](Context& context) {
        ++polls;
        if (polls == 1) {
            context.waker().wake();
            EXPECT_EQ(polls, 1) << "the wake only posts";
            return Poll::Pending;
        }
        return Poll::Ready;
    });
    EXPECT_EQ(polls, 1);
    EXPECT_TRUE(task_exists(id));
    // The one job is the poll that the wake posted.
    EXPECT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(polls, 2);
    EXPECT_FALSE(task_exists(id));
}

TEST_F(TaskExecutor, CancellingFromInsideItsOwnPollDropsTheTaskRightAfter) {
    auto held = std::make_shared<int>(0);
    // The only strong reference moves into the task's closure, so watch expires exactly when the
    // closure is destroyed.
    std::weak_ptr<int> watch = held;
    // Captured by reference because spawn answers the id only after the first poll has run. The
    // task therefore wakes itself once and cancels on its second poll, when self is set.
    uint64_t self = 0;
    int polls = 0;
    bool still_held_during_poll = false;
    self = spawn(
        [held = std::move(held), &self, &polls, &watch, &still_held_during_poll](Context& context) {
            if (++polls == 1) {
                context.waker().wake();
                return Poll::Pending;
            }
            cancel_task(self);
            // The closure is still running here, so its captures must outlive the cancel.
            // Destroying them at once would pull held and the references away from under this
            // poll.
            still_held_during_poll = !watch.expired();
            return Poll::Pending;
        });
    EXPECT_FALSE(watch.expired());
    queue.run_ready();
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(still_held_during_poll);
    // The task is dropped although its last poll answered Pending: the cancel decides, not the
    // poll's answer.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(task_exists(self));
}

TEST_F(TaskExecutor, TheSpawnHookAnswersACancelHandle) {
    int polls = 0;
    qev::AnyValue cancel = spawn_service()(qev::AnyValue::of(Task([&](Context& context) {
        ++polls;
        context.waker().wake();
        return Poll::Pending;
    })));
    // The task goes in and the handle comes out as an AnyValue, so the handle must be asked for by
    // its exact type. The assertion stops the test before a null pointer would be called.
    ASSERT_NE(cancel.get_if<qev::SharedFn<void()>>(), nullptr);
    (*cancel.get_if<qev::SharedFn<void()>>())();
    // The first poll ran inside the spawn call and posted a wake, so a job was already queued when
    // the handle was called.
    queue.run_ready();
    EXPECT_EQ(polls, 1) << "the posted poll finds the task gone";
}

TEST_F(TaskExecutor, ADelayIsNeverReadyBeforeItsTimeOnTheMonotonicClock) {
    std::optional<std::chrono::milliseconds> first_poll, ready_at;
    int polls = 0;
    spawn([&, delay = Delay(200)](Context& context) mutable {
        ++polls;
        // The delay counts from its first poll, not from its construction, so the wait is measured
        // from here.
        if (!first_poll) first_poll = now();
        if (delay.poll(context) == Poll::Pending) return Poll::Pending;
        ready_at = now();
        return Poll::Ready;
    });
    ASSERT_TRUE(queue.run_until([&] { return ready_at.has_value(); }));
    EXPECT_GE(*ready_at - *first_poll, 200ms);
    EXPECT_EQ(polls, 2) << "one poll to start the timer, one after it fired";
}

TEST_F(TaskExecutor, AfterRunsItsFunctionOnceItsTimeHasPassedUnlessCancelled) {
    const std::chrono::milliseconds start = now();
    std::optional<std::chrono::milliseconds> ran_at;
    int runs = 0;
    int cancelled_runs = 0;
    const uint64_t kept = after(100ms, [&] {
        ++runs;
        ran_at = now();
    });
    // Due before kept, so if the cancel had no effect this function would have run by the time the
    // wait below ends.
    const uint64_t dropped = after(50ms, [&] { ++cancelled_runs; });
    // after answers an ordinary task id, which is why task_exists and cancel_task work on it.
    EXPECT_TRUE(task_exists(kept));
    cancel_task(dropped);
    ASSERT_TRUE(queue.run_until([&] { return ran_at.has_value(); }));
    EXPECT_GE(*ran_at - start, 100ms);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cancelled_runs, 0);
    EXPECT_FALSE(task_exists(kept));
}

TEST_F(TaskExecutor, ATaskAwaitingAFetchCompletesOnTheMainThread) {
    qev_http_test::TestServer server;
    server.respond("/catalog", 200, {}, "stations");
    std::optional<std::string> body;
    std::thread::id completed_on;
    spawn([&, fetch = std::optional<qev_part_http::PendingFetch>()](Context& context) mutable {
        // The fetch starts on the first poll and is kept in the closure, so later polls ask the
        // same request again instead of sending a new one.
        if (!fetch) {
            fetch.emplace(qev_part_http::HttpClient::shared().fetch(
                qev_part_http::HttpRequest::get(server.url("/catalog"))));
        }
        // The fetch gets the waker, whose wake posts the next poll to the queue. That brings the
        // result back to the thread running the queue.
        std::optional<qev_part_http::HttpResult> result = fetch->poll(context.waker());
        if (!result) return Poll::Pending;
        // A failed fetch becomes "error", so the test ends on a clear mismatch instead of waiting
        // for a body that never comes.
        body = *result ? (*result)->body : "error";
        completed_on = std::this_thread::get_id();
        return Poll::Ready;
    });
    ASSERT_TRUE(queue.run_until([&] { return body.has_value(); }));
    EXPECT_EQ(*body, "stations");
    EXPECT_EQ(completed_on, std::this_thread::get_id());
}

}  // namespace
