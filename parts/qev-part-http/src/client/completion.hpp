// The completion slot of a streamed fetch and the blocking body reader. The
// reader keeps the exchange's four-chunk credit window, so a slow consumer
// pauses the transfer instead of buffering the body.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "client/exchange.hpp"

namespace qev_part_http {

struct CompletionSlot {
    std::mutex mutex;
    std::optional<std::expected<FinalHead, HttpError>> outcome;
    bool done = false;
    std::optional<qev_async::Waker> waker;
};

// The one-shot receiver that fills a slot. Dropped without having run, it
// marks the slot done so the waiter learns that no outcome will come.
class SlotCompletion {
  public:
    explicit SlotCompletion(std::shared_ptr<CompletionSlot> slot) : slot_(std::move(slot)) {}
    SlotCompletion(SlotCompletion&& other) noexcept
        : slot_(std::move(other.slot_)), sent_(other.sent_) {}
    SlotCompletion& operator=(SlotCompletion&&) = delete;
    ~SlotCompletion();
    void operator()(std::expected<FinalHead, HttpError> outcome);

  private:
    std::shared_ptr<CompletionSlot> slot_;
    bool sent_ = false;
};

struct SlotEndedWithoutOutcome {};
struct SlotPending {};
using SlotPoll =
    std::variant<std::expected<FinalHead, HttpError>, SlotEndedWithoutOutcome, SlotPending>;

SlotPoll poll_outcome(CompletionSlot& slot, const qev_async::Waker& waker);
// Asked between the waits of a blocking call; true ends the call with
// Cancelled.
using StopCheck = std::function<bool()>;

// Blocks; an exchange that ended without an outcome gives Cancelled.
std::expected<FinalHead, HttpError> wait_outcome(CompletionSlot& slot,
                                                 const StopCheck& stopped = {});

struct ChunkPending {};
using ChunkPoll = std::variant<std::string, BodyEnd, HttpError, ChunkPending>;

ChunkPoll poll_next_chunk(const std::shared_ptr<Exchange>& exchange, const qev_async::Waker& waker);
// Blocks until a chunk, the end or an error.
std::variant<std::string, BodyEnd, HttpError> next_chunk_blocking(
    const std::shared_ptr<Exchange>& exchange, const StopCheck& stopped = {});

}  // namespace qev_part_http
