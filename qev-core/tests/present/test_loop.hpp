// A stand-in for the toolkit's main loop: the main and delayed posters hand
// jobs to one queue that the test thread runs, turn by turn, with a deadline.
// The posters are installed once for the process (the slots take one
// installation); the queue is emptied between tests.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "qev_async/timer.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_reactive/posters.hpp"

namespace present_test {

struct Loop {
    std::mutex mutex;
    std::deque<qev_reactive::MainTask> jobs;
};

inline Loop& loop() {
    static Loop& instance = *new Loop();
    return instance;
}

inline void push(qev_reactive::MainTask job) {
    std::lock_guard lock(loop().mutex);
    loop().jobs.push_back(std::move(job));
}

inline void install_posters() {
    static const bool installed = [] {
        qev_reactive::install_main_poster([](qev_reactive::MainTask job) { push(std::move(job)); });
        qev_reactive::install_delayed_poster([](uint32_t delay_ms, qev_reactive::MainTask job) {
            qev_async::register_timer(std::chrono::milliseconds(delay_ms),
                                      [job = std::move(job)]() mutable { push(std::move(job)); });
        });
        return true;
    }();
    (void)installed;
}

// Runs the jobs queued when the turn starts; answers how many ran.
inline std::size_t run_turn() {
    std::deque<qev_reactive::MainTask> turn;
    {
        std::lock_guard lock(loop().mutex);
        turn.swap(loop().jobs);
    }
    const std::size_t count = turn.size();
    for (qev_reactive::MainTask& job : turn) qev_core::run_posted_task(std::move(job));
    return count;
}

// Runs turns until `done` holds; false when the deadline passed first.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (run_turn() == 0) std::this_thread::yield();
    }
    return true;
}

inline void drop_queued() {
    std::deque<qev_reactive::MainTask> dropped;
    std::lock_guard lock(loop().mutex);
    dropped.swap(loop().jobs);
}

}  // namespace present_test
