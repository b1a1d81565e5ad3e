// A thread-safe record of transfer events with waits, for tests against the
// real worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qev_part_http/transport.hpp"

namespace http_test {

// Collects transfer events from whatever thread delivers them and lets a test block until the
// record satisfies a condition. observer() hands out a callback that appends under the mutex and
// wakes waiters; wait() re-checks its predicate after each wake. The callback captures this, so
// the recorder must outlive each transfer that reports to it.
class EventRecorder {
  public:
    qev_part_http::TransferObserver observer() {
        return qev_part_http::TransferObserver([this](qev_part_http::TransferEvent e) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back(std::move(e));
            }
            cv_.notify_all();
        });
    }

    // Waits until `pred(events)` holds; false on time-out.
    template <class Pred>
    bool wait(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The predicate runs with mutex_ held, so it must use the vector it is given; calling
        // events() or of() from it would lock the same mutex again.
        return cv_.wait_for(lock, limit, [&] { return pred(events_); });
    }

    bool wait_for_end(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait([](const auto& events) { return ends(events) > 0; }, limit);
    }

    std::vector<qev_part_http::TransferEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    template <class T>
    std::vector<T> of() {
        std::vector<T> out;
        // events() returns a copy, so the loop runs without the lock.
        for (const auto& e : events())
            if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }

    static size_t ends(const std::vector<qev_part_http::TransferEvent>& events) {
        size_t n = 0;
        for (const auto& e : events)
            n += std::holds_alternative<qev_part_http::transfer_event::Done>(e) ||
                 std::holds_alternative<qev_part_http::transfer_event::Failed>(e);
        return n;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<qev_part_http::TransferEvent> events_;
};

template <class T>
size_t count_of(const std::vector<qev_part_http::TransferEvent>& events) {
    size_t n = 0;
    for (const auto& e : events) n += std::holds_alternative<T>(e);
    return n;
}

}  // namespace http_test
