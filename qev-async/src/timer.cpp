// The timer service: a min-heap of (deadline, id) and a map of callbacks under
// one mutex, served by one thread that is started on first registration.
#include "qev_async/timer.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qev/log.hpp"
#include "qev/panic.hpp"

namespace qev_async {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
    Clock::time_point deadline;
    TimerId id;
    // Greater-than, so std::priority_queue yields the earliest deadline and,
    // among equal deadlines, the lowest id.
    bool operator>(const Entry& other) const {
        if (deadline != other.deadline) return deadline > other.deadline;
        return id > other.id;
    }
};

struct TimerState {
    std::mutex mutex;
    std::condition_variable wake_up;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    std::unordered_map<TimerId, TimerCallback> callbacks;
    TimerId last_id = 0;
    bool thread_started = false;
};

// Created once, never destroyed: the detached thread may outlive static
// destruction.
TimerState& state() {
    static TimerState& s = *new TimerState;
    return s;
}

Clock::time_point deadline_after(std::chrono::nanoseconds delay) {
    const auto now = Clock::now();
    if (delay.count() <= 0) return now;
    const auto room = Clock::time_point::max() - now;
    if (delay >= room) return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(delay);
}

[[noreturn]] void timer_thread_main() {
    TimerState& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.heap.empty()) {
            s.wake_up.wait(lock);
            continue;
        }
        const Entry top = s.heap.top();
        if (Clock::now() < top.deadline) {
            if (top.deadline == Clock::time_point::max()) {
                s.wake_up.wait(lock);
            } else {
                s.wake_up.wait_until(lock, top.deadline);
            }
            continue;
        }
        s.heap.pop();
        auto found = s.callbacks.find(top.id);
        if (found == s.callbacks.end()) continue;  // cancelled
        TimerCallback callback = std::move(found->second);
        s.callbacks.erase(found);
        lock.unlock();
        // A failing callback must not end the thread that serves every timer.
        qev::guard([&] { callback(); },
                   [](std::string_view what) {
                       QEV_ERROR("qev_async", "a timer callback panicked and was contained: {}",
                                 what);
                   });
        callback = nullptr;
        lock.lock();
    }
}

bool start_thread() {
    try {
        std::thread thread([] { timer_thread_main(); });
        // Named before it is detached, so the name is visible once the
        // registration returns.
        pthread_setname_np(thread.native_handle(), "qev-timers");
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;  // retried by the next registration
    }
}

}  // namespace

TimerId register_timer(std::chrono::nanoseconds delay, TimerCallback callback) {
    return detail::register_timer_at(deadline_after(delay), std::move(callback));
}

TimerId detail::register_timer_at(std::chrono::steady_clock::time_point deadline,
                                  TimerCallback callback) {
    TimerState& s = state();
    std::lock_guard lock(s.mutex);
    const TimerId id = ++s.last_id;
    s.heap.push(Entry{deadline, id});
    s.callbacks.emplace(id, std::move(callback));
    if (!s.thread_started) s.thread_started = start_thread();
    s.wake_up.notify_one();
    return id;
}

void cancel_timer(TimerId id) {
    TimerState& s = state();
    TimerCallback dropped;
    {
        std::lock_guard lock(s.mutex);
        auto found = s.callbacks.find(id);
        if (found == s.callbacks.end()) return;
        dropped = std::move(found->second);
        s.callbacks.erase(found);
    }
    // Released outside the lock: dropping a closure may run arbitrary code.
}

}  // namespace qev_async
