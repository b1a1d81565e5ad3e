// The step runner: one attempt per post, a one-shot channel per attempt and
// the retry loop around them.
#include "qev_script/runner.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "qev/numbers.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/posters.hpp"
#include "qev_script/execute.hpp"

namespace qev_script {

namespace detail {
// Shared by the waiting attempt and the ReplySender. The mutex guards reply and closed; once
// closed is set, reply is not written again by the sender.
struct ReplyChannel {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Reply> reply;
    bool closed = false;
};
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultMainWaitSecs = 30.0;
// Far beyond any real wait, and small enough that the clock can add it.
constexpr double kLongestWaitSecs = 1e9;
constexpr auto kRetryPause = std::chrono::milliseconds(100);

constexpr const char* kStillStarting = "the app is still starting";

// The cap keeps the cast in range: 1e9 seconds are 1e18 nanoseconds, below the 64-bit limit of
// about 9.2e18.
Clock::duration to_duration(double secs) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(secs, kLongestWaitSecs)));
}

std::string no_response_message(double wait_secs) {
    return fmt::format(
        "main thread did not respond within {:.0f}s — raise QEV_SCRIPT_MAIN_TIMEOUT_SECS if this "
        "machine is just slow",
        std::nearbyint(wait_secs));
}

// One attempt: post, then wait for the reply, the channel's close or the time.
Reply attempt(const Step& step, double wait_secs) {
    if (!qev_reactive::has_main_poster()) return Reply::fail(kStillStarting, true);
    // Channel and flag are shared with the posted task, which may still be queued or running after
    // this attempt has timed out and returned.
    auto channel = std::make_shared<detail::ReplyChannel>();
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    qev_reactive::post_to_main([step, sender = ReplySender(channel), abandoned]() mutable {
        main_thread_step(std::move(step), std::move(sender), abandoned);
    });
    std::unique_lock lock(channel->mutex);
    channel->arrived.wait_for(lock, to_duration(wait_secs),
                              [&] { return channel->reply.has_value() || channel->closed; });
    if (channel->reply) return std::move(*channel->reply);
    // A step that has not started yet is dropped by main_thread_step when it sees this; one
    // already running carries on, its reply unread. The failure is not retryable, so a slow step
    // is not posted a second time.
    abandoned->store(true, std::memory_order_release);
    return Reply::fail(no_response_message(wait_secs), false);
}

std::optional<double> positive_timeout(const std::optional<double>& secs) {
    if (secs && *secs > 0) return *secs;  // NaN compares false
    return std::nullopt;
}

}  // namespace

ReplySender::ReplySender(std::shared_ptr<detail::ReplyChannel> channel)
    : channel_(std::move(channel)) {}

// Closing without a reply wakes the waiter at once when the task is dropped, instead of leaving it
// to wait out its time. After send, channel_ is empty and nothing happens here.
ReplySender::~ReplySender() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        channel_->closed = true;
    }
    channel_->arrived.notify_all();
}

// The first reply counts; later calls find channel_ empty and do nothing.
void ReplySender::send(Reply reply) {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        if (!channel_->closed) channel_->reply = std::move(reply);
        channel_->closed = true;
    }
    channel_->arrived.notify_all();
    channel_.reset();
}

// A timeout_secs of 5 gives 5; null, 0, a negative number or NaN gives default_secs.
double own_wait_secs(const Step& step, double default_secs) {
    std::optional<double> own;
    if (const auto* s = std::get_if<Step::WaitFor>(&step.operation))
        own = positive_timeout(s->timeout_secs);
    if (const auto* s = std::get_if<Step::WebEval>(&step.operation))
        own = positive_timeout(s->timeout_secs);
    if (const auto* s = std::get_if<Step::AssertText>(&step.operation)) {
        own = positive_timeout(s->timeout_secs);
    }
    return std::min(own.value_or(default_secs), kLongestWaitSecs);
}

double main_wait_secs() {
    const char* text = std::getenv("QEV_SCRIPT_MAIN_TIMEOUT_SECS");
    if (text == nullptr) return kDefaultMainWaitSecs;
    const std::optional<double> secs = qev::parse_double(text);
    // Text that is no number, infinite, zero or negative falls back to the default, just like an
    // unset variable.
    if (!secs || !std::isfinite(*secs) || *secs <= 0) return kDefaultMainWaitSecs;
    return std::min(*secs, kLongestWaitSecs);
}

Reply run_on_main(const Step& step, double default_own_wait_secs) {
    const double own = own_wait_secs(step, default_own_wait_secs);
    const Clock::time_point deadline = Clock::now() + to_duration(own);
    // The step's own time limits the retries, the longer of the two each single wait. With own 5
    // and a main wait of 30, one attempt may take 30 seconds, but no retry starts once 5 have
    // passed.
    const double wait = std::max(own, main_wait_secs());
    for (;;) {
        Reply outcome = attempt(step, wait);
        if (outcome.ok || !outcome.retryable) return outcome;
        // Checked after the attempt, so a step runs at least once and the caller gets the last
        // failure.
        if (Clock::now() > deadline) return outcome;
        std::this_thread::sleep_for(kRetryPause);
    }
}

void main_thread_step(Step step, ReplySender sender, std::shared_ptr<std::atomic<bool>> abandoned) {
    // Returning without send is enough: destroying sender closes the channel.
    if (abandoned->load(std::memory_order_acquire)) return;
    if (!qev_core::tree::tree_installed()) {
        sender.send(Reply::fail(kStillStarting, true));
        return;
    }
    sender.send(execute(std::move(step)));
}

}  // namespace qev_script
