/*
 * Lets one thread sleep until another signals it, through a flag under a mutex that copies of a
 * waker share. A wake sets the flag and a wait clears it, so several wakes before a wait count as
 * one. A waker made with a function runs it inside the wake instead, on the waking thread and
 * without the mutex.
 */
#include "qev_async/waker.hpp"

#include <condition_variable>
#include <mutex>

#include "qev/panic.hpp"

namespace qev_async {

struct Waker::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    // Set for a calling waker; never changed after construction.
    WakeFn on_wake;
};

namespace {
constexpr const char* kWaitOnCalling = "qev-async: a calling waker cannot be waited on";
}

Waker::Waker() : state_(std::make_shared<State>()) {}

Waker Waker::calling(WakeFn on_wake) {
    auto state = std::make_shared<State>();
    state->on_wake = std::move(on_wake);
    return Waker(std::move(state));
}

void Waker::wake() const {
    if (state_->on_wake) {
        state_->on_wake();
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->woken = true;
    }
    state_->cv.notify_all();
}

void Waker::wait() const {
    if (state_->on_wake) qev::panic(kWaitOnCalling);
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->woken; });
    // notify_all rouses every waiter, but the first to retake the mutex clears the flag and the
    // others sleep on.
    state_->woken = false;
}

bool Waker::wait_for(std::chrono::nanoseconds limit) const {
    if (state_->on_wake) qev::panic(kWaitOnCalling);
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, limit, [&] { return state_->woken; })) return false;
    state_->woken = false;
    return true;
}

}  // namespace qev_async
