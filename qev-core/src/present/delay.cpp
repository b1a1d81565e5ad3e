// The timer future and the delayed call.
#include "qev_core/present/delay.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "qev_reactive/posters.hpp"

namespace qev_core::present {

// A one-shot timer as a pollable future, and a call that runs once it has fired. The first poll
// posts a timed callback to the main queue. The callback and the future share this heap state, so
// the callback stays valid when the future is destroyed first. Each pending poll leaves its waker
// here; the callback sets the flag, takes the waker and wakes the task, whose next poll finds the
// flag set.
struct Delay::Shared {
    std::mutex mutex;
    std::optional<qev_async::Waker> waker;
    std::atomic<bool> fired{false};
};

Delay::Delay(uint32_t milliseconds)
    : shared_(std::make_shared<Shared>()), milliseconds_(milliseconds) {}

Poll Delay::poll(Context& context) {
    if (shared_->fired.load(std::memory_order_acquire)) return Poll::Ready;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waker = context.waker();
    }
    // The timer starts at the first poll, not at construction, and is posted once; later polls
    // just refresh the waker.
    if (!posted_) {
        posted_ = true;
        qev_reactive::post_to_main_after(milliseconds_, [shared = shared_] {
            shared->fired.store(true, std::memory_order_release);
            std::lock_guard lock(shared->mutex);
            if (std::optional<qev_async::Waker> waker = std::exchange(shared->waker, std::nullopt))
                waker->wake();
        });
    }
    return Poll::Pending;
}

uint64_t after(std::chrono::milliseconds duration, std::move_only_function<void()> fn) {
    const auto longest = std::chrono::milliseconds(std::numeric_limits<uint32_t>::max());
    // A negative duration becomes 0 and one above 4294967295 ms becomes that value, so the cast to
    // uint32_t below loses nothing.
    const auto wait = std::clamp(duration, std::chrono::milliseconds(0), longest);
    return spawn([delay = Delay(static_cast<uint32_t>(wait.count())),
                  fn = std::move(fn)](Context& context) mutable {
        // The first poll answers Pending even for 0 ms, so fn never runs inside after() itself.
        if (delay.poll(context) == Poll::Pending) return Poll::Pending;
        fn();
        return Poll::Ready;
    });
}

}  // namespace qev_core::present
