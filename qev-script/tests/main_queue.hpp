// A main poster for tests without a toolkit: posted tasks wait in a queue
// until the test's main thread runs them, so a test decides when the "main
// loop" turns (or that it never does).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

#include "qev_reactive/posters.hpp"

namespace script_test {

class MainQueue {
  public:
    // The process's queue; the first call installs it as the main poster.
    static MainQueue& installed() {
        static MainQueue& queue = *new MainQueue();
        static const bool done = [] {
            qev_reactive::install_main_poster(
                [](qev_reactive::MainTask task) { queue.push(std::move(task)); });
            return true;
        }();
        (void)done;
        return queue;
    }

    void push(qev_reactive::MainTask task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    // Runs the tasks queued now; answers how many ran.
    size_t run_pending() {
        std::deque<qev_reactive::MainTask> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(tasks_);
        }
        for (auto& task : taken) task();
        return taken.size();
    }

    // Drops the queued tasks unrun, as a contained failure does.
    void drop_pending() {
        std::deque<qev_reactive::MainTask> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(tasks_);
        }
    }

  private:
    MainQueue() = default;
    std::mutex mutex_;
    std::deque<qev_reactive::MainTask> tasks_;
};

// Runs `turn` repeatedly until `done` answers true or the deadline passes;
// answers `done()`.
inline bool turn_until(const std::function<bool()>& done, const std::function<void()>& turn,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        turn();
    }
    return true;
}

}  // namespace script_test
