// The main poster of the media tests: tasks posted from probe threads wait
// in a queue until the test thread runs them, each followed by a flush, as
// the toolkit's main loop would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "qev_reactive/effect.hpp"
#include "qev_reactive/posters.hpp"

namespace media_test {

class MainQueue {
  public:
    // The process's queue, installed as the main poster on first use.
    static MainQueue& instance() {
        static MainQueue& queue = *[] {
            auto* q = new MainQueue();
            qev_reactive::install_main_poster(
                [q](qev_reactive::MainTask task) { q->push(std::move(task)); });
            return q;
        }();
        return queue;
    }

    // Tasks posted so far.
    size_t posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    void run_all() {
        for (;;) {
            qev_reactive::MainTask task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            qev_reactive::flush_effects();
        }
    }
    // Runs posted tasks until `done` answers true or the limit passes.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            run_all();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::unique_lock lock(mutex_);
            ready_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !tasks_.empty(); });
        }
    }

  private:
    void push(qev_reactive::MainTask task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            ++posted_;
        }
        ready_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<qev_reactive::MainTask> tasks_;
    size_t posted_ = 0;
};

}  // namespace media_test
