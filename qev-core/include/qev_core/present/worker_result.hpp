// `WorkerResult`: the future of a job run on a worker thread, for main-thread
// tasks that wait for work whose cost grows with a file or waits for the disk
// (a check of a downloaded file, a synced write), and `run_on_worker`, the
// guarded start that it and other workers share.
//
// The worker stores the job's result in a block it shares with the future
// and wakes the last waker a poll stored; whichever of the two lets go last
// frees the block, so a task dropped early leaves the worker nothing to
// touch but the block. The job shares nothing else with the task: it gets
// copies of what it needs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "qev_async/waker.hpp"
#include "qev_core/present/executor.hpp"

namespace qev_core::present {

// Starts `job` on a thread; throws std::system_error when no thread can be
// created. Tests pass their own, to hold a job back or to refuse it.
using WorkerStart = std::function<void(std::function<void()> job)>;

// Starts `job` on a thread nobody joins.
void start_detached_thread(std::function<void()> job);

// Runs `job` on a worker started by `start`, inside the failure guard (no
// exception leaves a thread's body). A job that fails calls `failed` on the
// worker with the failure's text; a worker that cannot start calls it at
// once, on the calling thread, with "failed to spawn thread: {reason}".
void run_on_worker(const WorkerStart& start, std::function<void()> job,
                   std::function<void(std::string)> failed);

template <class T>
class WorkerResult {
  public:
    // Runs `job` through `run_on_worker`. When no worker can start, or the
    // job fails, the result is `failed` of the text that says why.
    WorkerResult(const WorkerStart& start, std::function<T()> job,
                 std::function<T(std::string)> failed)
        : block_(std::make_shared<Block>()) {
        run_on_worker(
            start, [block = block_, job = std::move(job)] { deliver(*block, job()); },
            [block = block_, failed = std::move(failed)](std::string text) {
                deliver(*block, failed(std::move(text)));
            });
    }

    // The result once the job ended; nothing, with the context's waker kept
    // to be woken, while it runs.
    std::optional<T> poll(Context& context) {
        std::lock_guard lock(block_->mutex);
        if (block_->result) return std::move(block_->result);
        block_->waker = context.waker();
        return std::nullopt;
    }

  private:
    struct Block {
        std::mutex mutex;
        std::optional<T> result;
        std::optional<qev_async::Waker> waker;
    };

    // The waker is copied out and woken after the lock is released.
    static void deliver(Block& block, T result) {
        std::optional<qev_async::Waker> waker;
        {
            std::lock_guard lock(block.mutex);
            block.result.emplace(std::move(result));
            waker = block.waker;
        }
        if (waker) waker->wake();
    }

    std::shared_ptr<Block> block_;
};

}  // namespace qev_core::present
