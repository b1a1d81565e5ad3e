// The timer future.
#include "qev_core/present/delay.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include "qev_reactive/posters.hpp"

namespace qev_core::present {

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

}  // namespace qev_core::present
