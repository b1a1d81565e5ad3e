// `Delay`: the one-shot timer future that main-thread tasks sleep on, and
// `after`, the task that sleeps on one and then runs a function.
//
// The timer starts at the first poll, not at creation: that poll hands the
// delay and a job to the reactive runtime's delayed poster, which runs the
// job on the main thread once the delay has passed; the job marks the delay
// fired and wakes the last waker a poll stored. Later polls before that only
// replace the waker. Dropping a `Delay` early leaves the job to fire on a
// block nobody waits for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "qev_core/present/executor.hpp"

namespace qev_core::present {

class Delay {
  public:
    explicit Delay(uint32_t milliseconds);

    // Ready once the job has run. The first poll without a delayed poster
    // installed is the programming error of `post_to_main_after`.
    Poll poll(Context& context);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    uint32_t milliseconds_;
    bool posted_ = false;
};

// Spawns a task that runs `fn` on the main thread once `duration` has passed
// (as a `Delay` of it, started now; durations beyond the timer's range wait
// the longest it takes) and answers the task's id: cancelling it before then
// means `fn` never runs. When the run ends first, the timer's job is dropped
// with the main loop's other pending posts and `fn` never runs; the
// suspended task keeps `fn` until the thread ends, so it should hold handles
// (signals, triggers, ids), not values whose destruction needs the run.
uint64_t after(std::chrono::milliseconds duration, std::move_only_function<void()> fn);

}  // namespace qev_core::present
