/*
 * Hands a response from the exchange to a waiting reader, first the head through a slot, then the
 * body chunk by chunk. Each poll either takes what is there or leaves a waker under the same lock,
 * so an arrival between the two is not missed. The blocking calls loop over these polls and sleep
 * in between. Wakers and queued actions run only after the locks are released.
 */
#include "client/completion.hpp"

#include "qev_part_http/client.hpp"

namespace qev_part_http {

void SlotCompletion::operator()(std::expected<FinalHead, HttpError> outcome) {
    if (!slot_) return;
    std::optional<std::expected<FinalHead, HttpError>> replaced;
    std::optional<qev_async::Waker> waker;
    {
        std::lock_guard lock(slot_->mutex);
        replaced = std::move(slot_->outcome);
        slot_->outcome = std::move(outcome);
        slot_->done = true;
        waker = std::move(slot_->waker);
        slot_->waker.reset();
    }
    sent_ = true;
    replaced.reset();  // may abort an exchange: outside the slot's lock
    if (waker) waker->wake();
}

// Does nothing if the outcome was sent or the slot was moved to another SlotCompletion. Otherwise
// it marks the end without an outcome, which wait_outcome reports as Cancelled.
SlotCompletion::~SlotCompletion() {
    if (!slot_ || sent_) return;
    std::optional<qev_async::Waker> waker;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->done = true;
        waker = std::move(slot_->waker);
        slot_->waker.reset();
    }
    if (waker) waker->wake();
}

SlotPoll poll_outcome(CompletionSlot& slot, const qev_async::Waker& waker) {
    std::lock_guard lock(slot.mutex);
    // Looked at before the done flag, because a delivered outcome sets both. Once it has been
    // taken, a further poll reports an end without an outcome.
    if (slot.outcome) {
        auto outcome = std::move(*slot.outcome);
        slot.outcome.reset();
        return outcome;
    }
    if (slot.done) return SlotEndedWithoutOutcome{};
    slot.waker = waker;
    return SlotPending{};
}

namespace {

// Waits for a wake, or for the next look at `stopped`; false once it holds.
bool wait_unless_stopped(const qev_async::Waker& waker, const StopCheck& stopped) {
    if (!stopped) {
        waker.wait();
        return true;
    }
    // Checked before the wait, so a call already stopped does not sleep, and again after it. A
    // stop that comes during the wait is noticed after at most one interval, or sooner on a wake.
    if (stopped()) return false;
    waker.wait_for(kStopCheckInterval);
    return !stopped();
}

}  // namespace

std::expected<FinalHead, HttpError> wait_outcome(CompletionSlot& slot, const StopCheck& stopped) {
    const qev_async::Waker waker;
    for (;;) {
        SlotPoll polled = poll_outcome(slot, waker);
        if (auto* outcome = std::get_if<0>(&polled)) return std::move(*outcome);
        if (std::holds_alternative<SlotEndedWithoutOutcome>(polled))
            return std::unexpected(HttpError::Cancelled());
        if (!wait_unless_stopped(waker, stopped)) return std::unexpected(HttpError::Cancelled());
    }
}

ChunkPoll poll_next_chunk(const std::shared_ptr<Exchange>& exchange,
                          const qev_async::Waker& waker) {
    Exchange& ex = *exchange;
    Actions actions;
    ChunkPoll result = ChunkPending{};
    {
        ExchangeLock lock(ex);
        // Queued chunks go out before the end, so an error that follows buffered data is seen only
        // after that data was read.
        if (!ex.body_queue.empty()) {
            result = std::move(ex.body_queue.front());
            ex.body_queue.pop_front();
        } else if (ex.body_end) {
            if (auto* error = std::get_if<HttpError>(&*ex.body_end)) {
                result = std::move(*error);
            } else {
                result = BodyEnd{};
            }
            // The end or error is handed out once; later polls then give a plain end, even after
            // an error.
            ex.body_end.reset();
            ex.end_seen = true;
        } else if (ex.end_seen) {
            result = BodyEnd{};
        }
        // Applied after the chunk was taken, so the window is judged by the shortened queue and a
        // paused transfer can go on.
        apply_credit_window(ex, actions);
        if (std::holds_alternative<ChunkPending>(result)) ex.reader_waker = waker;
    }
    run_actions(actions);
    if (std::holds_alternative<BodyEnd>(result) || std::holds_alternative<HttpError>(result))
        complete_exchange(exchange);
    return result;
}

std::variant<std::string, BodyEnd, HttpError> next_chunk_blocking(
    const std::shared_ptr<Exchange>& exchange, const StopCheck& stopped) {
    const qev_async::Waker waker;
    for (;;) {
        ChunkPoll polled = poll_next_chunk(exchange, waker);
        if (auto* chunk = std::get_if<std::string>(&polled)) return std::move(*chunk);
        if (std::holds_alternative<BodyEnd>(polled)) return BodyEnd{};
        if (auto* error = std::get_if<HttpError>(&polled)) return std::move(*error);
        // A stop only ends the wait; aborting the exchange is left to the caller.
        if (!wait_unless_stopped(waker, stopped)) return HttpError::Cancelled();
    }
}

}  // namespace qev_part_http
