#include "qev_async/waker.hpp"

#include <condition_variable>
#include <mutex>

namespace qev_async {

struct Waker::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

Waker::Waker() : state_(std::make_shared<State>()) {}

void Waker::wake() const {
    {
        std::lock_guard lock(state_->mutex);
        state_->woken = true;
    }
    state_->cv.notify_all();
}

void Waker::wait() const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->woken; });
    state_->woken = false;
}

bool Waker::wait_for(std::chrono::nanoseconds limit) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, limit, [&] { return state_->woken; })) return false;
    state_->woken = false;
    return true;
}

}  // namespace qev_async
