// The system's one wake-up handle, thread-safe and cheap to clone.
//
// Two kinds share the type. A flag waker (the default) sets a flag that
// clones share before notifying, so a wake that comes before the wait is not
// lost; blocking code waits on its own handle between polls. A calling
// waker runs its wake function on every wake instead (the main-thread task
// executor's waker posts the task's next poll that way); it cannot be
// waited on. Polling code stores a clone of whichever it is given and wakes
// it from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qev_async {

class Waker {
  public:
    using WakeFn = std::function<void()>;

    // A flag waker.
    Waker();
    // A calling waker: every wake runs `on_wake`, on the waking thread.
    static Waker calling(WakeFn on_wake);

    // Sets the flag and wakes a thread blocked in `wait`, or runs the wake
    // function. Callable from any thread, any number of times.
    void wake() const;

    // Blocks until the flag is set, then clears it. Waiting on a calling
    // waker is a programming error.
    void wait() const;

    // Like `wait`, with a limit; true when woken, false on time-out.
    bool wait_for(std::chrono::nanoseconds limit) const;

    // True when both handles share one flag.
    bool same_as(const Waker& other) const noexcept { return state_ == other.state_; }

  private:
    struct State;
    explicit Waker(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace qev_async
