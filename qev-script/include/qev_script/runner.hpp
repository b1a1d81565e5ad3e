// The main-thread step runner: carries a step from the server thread to the
// main thread, runs it there with the executor and brings the reply back.
//
// Waiting policy:
// 1. A step's own wait is its "timeout_secs" for the steps that have one
//    (when present and above 0), else the default own wait (5 s; tests pass
//    a shorter one to `run_on_main`). A retryable failure is tried
//    again every 100 ms until the own wait has passed; every success and
//    every failure that is not retryable ends the step at once.
// 2. Each attempt waits for the main thread at most the larger of the own
//    wait and the main wait (`QEV_SCRIPT_MAIN_TIMEOUT_SECS`, read for every
//    step, 30 s when unset or not a finite number above 0).
// 3. An attempt that was given up is never executed later: its task finds
//    the shared abandoned flag set and drops the step.
#pragma once

#include <atomic>
#include <memory>

#include "qev_script/reply.hpp"
#include "qev_script/step.hpp"

namespace qev_script {

namespace detail {
struct ReplyChannel;
}

// The sending end of one attempt's reply channel. Dropping it unsent (the
// task was discarded, or failed and was contained) closes the channel, so
// the waiting side answers at once instead of waiting out its time.
class ReplySender {
  public:
    explicit ReplySender(std::shared_ptr<detail::ReplyChannel> channel);
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&&) noexcept = delete;
    ReplySender(const ReplySender&) = delete;
    ~ReplySender();

    // Hands the reply over; ignored when the requester stopped waiting.
    void send(Reply reply);

  private:
    std::shared_ptr<detail::ReplyChannel> channel_;
};

// The own wait of a step that names none, in seconds (policy 1).
inline constexpr double kDefaultOwnWaitSecs = 5.0;

// The step's own wait in seconds (policy 1), `default_secs` when it names
// none.
double own_wait_secs(const Step& step, double default_secs = kDefaultOwnWaitSecs);
// The main wait in seconds, read from the environment now (policy 2).
double main_wait_secs();

// Runs on the server thread and blocks it for the whole step, retries
// included. Before the toolkit has installed its main poster a step is
// answered "the app is still starting" (retryable) without being posted.
Reply run_on_main(const Step& step, double default_own_wait_secs = kDefaultOwnWaitSecs);

// The task one attempt posts; runs on the main thread. Without a native tree
// yet it answers "the app is still starting" (retryable); otherwise it runs
// the step with the executor.
void main_thread_step(Step step, ReplySender sender, std::shared_ptr<std::atomic<bool>> abandoned);

}  // namespace qev_script
