// The main loop of tests without a toolkit: a manual executor that takes the
// main and delayed posters for its lifetime and runs what they receive only
// when the test turns it.
//
// Terms: a task is due at the virtual time it was posted for (now for a post,
// now + delay for a delayed post); the virtual clock moves only by `advance`
// or by `run_until` jumping to the next due task when the queue is idle. Due
// tasks run in due order, equal times in posting order. Posting is
// thread-safe; running is for the test's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "qev_reactive/posters.hpp"

namespace qev_test {

class TestQueue {
  public:
    // Runs one task; the default calls it. Tests of the core pass
    // `qev_core::run_posted_task`, so a failing task is contained as on the
    // toolkit's main loop.
    using Runner = std::function<void(qev_reactive::MainTask)>;
    enum class AfterEachTask { nothing, flush_effects };

    // Makes this queue the current main and delayed poster.
    explicit TestQueue(Runner runner = {}, AfterEachTask after = AfterEachTask::nothing);
    // Restores the posters that were current before and drops the queued
    // tasks unrun; a late post from another thread is dropped too.
    ~TestQueue();
    TestQueue(const TestQueue&) = delete;
    TestQueue& operator=(const TestQueue&) = delete;

    // Runs the tasks due when it starts (not those they post); answers how
    // many ran.
    size_t run_ready();
    // Runs due tasks, also those posted meanwhile, until none is due.
    size_t run_all();
    // Moves the clock forward by `ms`, running everything that falls due on
    // the way in due order, with what those tasks post.
    size_t advance(uint64_t ms);
    // Runs turns until `done` holds. When nothing is due it waits briefly for
    // a post from another thread, then jumps the clock to the next due task.
    // False once the real-time limit passed first. A test whose worker must
    // post before a delayed task falls due moves the clock with `advance`.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Drops the queued tasks unrun, as a contained failure does; answers how
    // many.
    size_t drop_queued();

    // The virtual clock in milliseconds since the queue began.
    uint64_t now_ms() const;
    // Tasks posted so far, run or not.
    size_t posted() const;

  private:
    struct State;
    bool run_next_due();
    void run_one(qev_reactive::MainTask task);

    std::shared_ptr<State> state_;
    Runner runner_;
    AfterEachTask after_;
    qev_reactive::PosterOverride posters_;
};

}  // namespace qev_test
