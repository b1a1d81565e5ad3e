// A thread-safe wake-up handle: clones share one flag, and waking sets the
// flag before notifying, so a wake that comes before the wait is not lost.
// Polling code stores a clone and wakes it from another thread; blocking code
// waits on its own handle between polls.
#pragma once

#include <chrono>
#include <memory>

namespace qev_async {

class Waker {
public:
    Waker();

    // Sets the flag and wakes a thread blocked in `wait`. Callable from any
    // thread, any number of times.
    void wake() const;

    // Blocks until the flag is set, then clears it.
    void wait() const;

    // Like `wait`, with a limit; true when woken, false on time-out.
    bool wait_for(std::chrono::nanoseconds limit) const;

    // True when both handles share one flag.
    bool same_as(const Waker& other) const noexcept { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qev_async
