// The main-thread task executor: asynchronous work of the framework and the
// application, run as tasks polled on the main loop, without a thread pool.
//
// Terms
// - Task: a boxed poll function whose output is nothing; it answers Ready
//   when done and Pending after it stored the context's waker with whatever
//   it waits on (a fetch, a timer, a modal's response, a worker's result).
// - Futures a task polls: `Delay` (delay.hpp) for a timer, `WorkerResult`
//   (worker_result.hpp) for a job on a worker thread, so that a poll never
//   waits for the disk.
// - Task waker: a calling `qev_async::Waker` for one task id; waking it from
//   any thread posts one job to the main poster that polls the task by id.
//
// Invariants
// 1. Ids come from one per-thread counter starting at 1; never reused.
// 2. A task is in the table with its function (suspended), in the table
//    without it (being polled), or absent (finished, cancelled, never
//    spawned). The table is never borrowed while a task is polled or dropped,
//    so a task may spawn, cancel or wake tasks, itself included.
// 3. A poll never recurses: polling a task that is being polled does nothing;
//    a self-wake is polled on a later turn of the main loop.
// 4. A task cancelled during its own poll finishes that poll and is dropped.
//    A task that fails while polled is dropped; its entry stays empty, so
//    later wakes and cancels do nothing.
//
// Main thread only, except waking.
#pragma once

#include <cstdint>
#include <functional>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_async/waker.hpp"

namespace qev_core::present {

enum class Poll : uint8_t { Pending = 0, Ready = 1 };

// What a poll is given: the waker to store with what the task waits on.
class Context {
  public:
    explicit Context(qev_async::Waker waker) : waker_(std::move(waker)) {}
    const qev_async::Waker& waker() const noexcept { return waker_; }

  private:
    qev_async::Waker waker_;
};

using Task = std::move_only_function<Poll(Context&)>;

// Adds the task and polls it at once, so it runs up to its first suspension
// before this returns; answers its id.
uint64_t spawn(Task task);
void poll_task(uint64_t id);
// Drops the task; an unknown id does nothing.
void cancel_task(uint64_t id);
// Whether the id names a task that has not finished or been cancelled.
bool task_exists(uint64_t id);
// The waker that posts a poll of the task. Without a main poster installed,
// waking it is the programming error of `qev_reactive::post_to_main`.
qev_async::Waker task_waker(uint64_t id);

// Points the reactive runtime's spawn hook at `spawn`: the hook takes a
// boxed `Task` and answers a boxed `qev::SharedFn<void()>` that cancels it.
// A box holding anything else is a programming error.
qev::SharedFn<qev::AnyValue(qev::AnyValue)> spawn_service();

}  // namespace qev_core::present
