// `Delay`: the one-shot timer future that main-thread tasks sleep on.
//
// The timer starts at the first poll, not at creation: that poll hands the
// delay and a job to the reactive runtime's delayed poster, which runs the
// job on the main thread once the delay has passed; the job marks the delay
// fired and wakes the last waker a poll stored. Later polls before that only
// replace the waker. Dropping a `Delay` early leaves the job to fire on a
// block nobody waits for.
#pragma once

#include <cstdint>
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

}  // namespace qev_core::present
