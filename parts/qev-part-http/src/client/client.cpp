// The client's face: fetch, send and streamed fetch over one exchange each.
#include "qev_part_http/client.hpp"

#include <algorithm>

#include "client/completion.hpp"
#include "client/exchange.hpp"

namespace qev_part_http {
namespace {

// Caps only the memory reserved up front from an announced length, so a large Content-Length costs
// nothing until its bytes arrive. A body may still grow past it.
constexpr uint64_t kMaxPresize = 16 * 1024 * 1024;

std::string body_limit_text(uint64_t limit) {
    return "the response body exceeds the limit of " + std::to_string(limit) + " bytes";
}

// Collects the body of the final response, then completes with it.
class BodyCollector {
  public:
    BodyCollector(Completion completion, std::weak_ptr<Exchange> exchange, ResponseHead head,
                  std::optional<uint64_t> limit)
        : completion_(std::move(completion)),
          exchange_(std::move(exchange)),
          head_(std::move(head)),
          limit_(limit) {
        // With 100 MiB announced and no limit this reserves 16 MiB; with no Content-Length it
        // reserves nothing and the body grows as chunks come.
        const uint64_t expected =
            std::min({head_.content_length.value_or(0), kMaxPresize, limit_.value_or(kMaxPresize)});
        body_.reserve(static_cast<size_t>(expected));
    }

    bool operator()(BodyEvent event) {
        if (auto* chunk = std::get_if<std::string>(&event)) {
            // Checked before the append, so the collected body never passes the limit, while one
            // of exactly the limit is accepted. This catches bodies whose length was not announced
            // or was announced too small.
            if (limit_ && body_.size() + chunk->size() > *limit_) {
                complete(std::unexpected(HttpError::Io(body_limit_text(*limit_))));
                return false;
            }
            // Growth never reserves past the limit.
            const size_t needed = body_.size() + chunk->size();
            // Doubles the capacity but stops at the limit: with capacity 600, limit 1000 and 700
            // bytes needed, it reserves 1000 rather than 1200. The check above has already ensured
            // that the needed size is within the limit.
            if (limit_ && needed > body_.capacity())
                body_.reserve(static_cast<size_t>(std::min<uint64_t>(
                    std::max<uint64_t>(needed, 2 * uint64_t{body_.capacity()}), *limit_)));
            body_ += *chunk;
            return true;
        }
        if (auto* error = std::get_if<HttpError>(&event)) {
            complete(std::unexpected(std::move(*error)));
            return false;
        }
        HttpResponse response;
        response.status = head_.status;
        response.headers = std::move(head_.headers);
        response.url = std::move(head_.url);
        response.body = std::move(body_);
        // The weak pointer keeps the collector from holding the exchange alive. If the exchange is
        // already gone, the response goes out with its default metrics. The lock ends with this
        // block, before the completion runs the caller's code.
        if (auto ex = exchange_.lock()) {
            ExchangeLock lock(*ex);
            response.metrics = ex->metrics;
        }
        complete(std::move(response));
        return false;
    }

  private:
    // Runs the completion at most once. It is moved to a local and the member cleared before the
    // call, because a moved-from callable need not test as empty and the callback could otherwise
    // be found here again.
    void complete(HttpResult result) {
        if (!completion_) return;
        Completion completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::move(result));
    }

    Completion completion_;
    std::weak_ptr<Exchange> exchange_;
    ResponseHead head_;
    std::optional<uint64_t> limit_;
    std::string body_;
};

// Turns the two-stage outcome, a head and then body events, into one completion call: failures
// before the head complete at once, the rest through a BodyCollector.
ResponseReceiver collecting_receiver(Completion completion, std::optional<uint64_t> limit) {
    return [completion = std::move(completion),
            limit](std::expected<FinalHead, HttpError> outcome) mutable {
        if (!outcome) {
            completion(std::unexpected(std::move(outcome.error())));
            return;
        }
        std::shared_ptr<Exchange> exchange = outcome->body.take();
        ResponseHead head = std::move(outcome->head);
        // An announced length over the limit fails before any body is collected; a length equal to
        // the limit goes on.
        if (limit && head.content_length && *head.content_length > *limit) {
            abort_exchange(exchange);
            completion(std::unexpected(HttpError::Io(body_limit_text(*limit))));
            return;
        }
        install_body_sink(exchange,
                          BodyCollector(std::move(completion), exchange, std::move(head), limit));
    };
}

}  // namespace

// Shared by the completion callback and the PendingFetch, which may run on different threads; the
// mutex guards all the other fields. The slot lives until both have let go of it.
struct PendingFetch::Slot {
    std::mutex mutex;
    std::optional<HttpResult> outcome;
    std::optional<qev_async::Waker> waker;
    bool abandoned = false;
};

void RequestHandle::cancel() && {
    // Moving the pointer out empties the handle, so cancelling it a second time does nothing.
    if (auto exchange = std::move(exchange_)) abort_exchange(exchange);
}

PendingFetch::PendingFetch(std::shared_ptr<Slot> slot, RequestHandle handle)
    : slot_(std::move(slot)), handle_(std::move(handle)) {}

PendingFetch::PendingFetch(PendingFetch&& other) noexcept
    : slot_(std::move(other.slot_)), handle_(std::move(other.handle_)), done_(other.done_) {
    // A moved-from optional still holds a value, so it is cleared by hand. The other object's slot
    // is null after the move, which makes its release a no-op.
    other.handle_.reset();
}

PendingFetch& PendingFetch::operator=(PendingFetch&& other) noexcept {
    if (this != &other) {
        // The fetch held until now is let go first, which cancels it if its result was not taken.
        release();
        slot_ = std::move(other.slot_);
        handle_ = std::move(other.handle_);
        other.handle_.reset();
        done_ = other.done_;
    }
    return *this;
}

PendingFetch::~PendingFetch() {
    release();
}

// Marks the slot abandoned before cancelling, so a completion that the cancel brings about drops
// its result. The cancel runs after the lock is released because that completion takes the same
// mutex.
void PendingFetch::release() {
    if (!slot_) return;
    if (!done_) {
        std::optional<qev_async::Waker> waker;
        {
            std::lock_guard lock(slot_->mutex);
            slot_->abandoned = true;
            waker = std::move(slot_->waker);
            slot_->waker.reset();
        }
        if (handle_) std::move(*handle_).cancel();
    }
    handle_.reset();
    slot_.reset();
}

// Gives the result once. Nothing is returned while the fetch is pending, but also after the result
// was taken, so a caller must stop polling once it has it.
std::optional<HttpResult> PendingFetch::poll(const qev_async::Waker& waker) {
    if (!slot_ || done_) return std::nullopt;
    std::lock_guard lock(slot_->mutex);
    if (!slot_->outcome) {
        // Stored under the lock that checked the outcome, so a completion cannot slip in between
        // unnoticed. A later poll replaces the waker, and only the latest one is woken.
        slot_->waker = waker;
        return std::nullopt;
    }
    done_ = true;
    HttpResult result = std::move(*slot_->outcome);
    slot_->outcome.reset();
    return result;
}

HttpClient::HttpClient(ClientConfig config) : core_(make_client_core(std::move(config))) {}

const HttpClient& HttpClient::shared() {
    // Allocated and never freed, so the shared client stays usable while other static objects are
    // destroyed at exit.
    static const HttpClient& client = *new HttpClient(ClientConfig{});
    return client;
}

RequestHandle HttpClient::send(HttpRequest request, Completion on_complete) const {
    // Read before the request is moved into submit.
    const uint64_t limit = request.max_body_bytes.value_or(kDefaultMaxBodyBytes);
    return RequestHandle(
        submit(core_, std::move(request), collecting_receiver(std::move(on_complete), limit)));
}

PendingFetch HttpClient::fetch(HttpRequest request) const {
    auto slot = std::make_shared<PendingFetch::Slot>();
    // The callback holds its own reference to the slot, so it can run after the PendingFetch is
    // gone. If it runs before the first poll, the result waits in the slot.
    RequestHandle handle = send(std::move(request), [slot](HttpResult result) {
        std::optional<qev_async::Waker> waker;
        {
            std::lock_guard lock(slot->mutex);
            if (slot->abandoned) return;
            slot->outcome = std::move(result);
            waker = std::move(slot->waker);
            slot->waker.reset();
        }
        // Woken outside the lock, since the woken side may poll at once and need the mutex.
        if (waker) waker->wake();
    });
    return PendingFetch(std::move(slot), std::move(handle));
}

// Blocks the calling thread and calls the handler on it, first with the head and then with chunks
// in order. Each failure path aborts the exchange before returning; the handler's stop check is
// looked at between waits.
std::expected<StreamSummary, HttpError> HttpClient::fetch_streaming(
    const HttpRequest& request, HttpStreamHandler& handler) const {
    auto slot = std::make_shared<CompletionSlot>();
    std::shared_ptr<Exchange> owner = submit(core_, request, SlotCompletion(slot));
    const StopCheck stopped = [&handler] { return handler.stopped(); };
    auto outcome = wait_outcome(*slot, stopped);
    if (!outcome) {
        abort_exchange(owner);  // a stop leaves it running
        return std::unexpected(std::move(outcome.error()));
    }
    std::shared_ptr<Exchange> exchange = outcome->body.take();
    StreamSummary summary;
    summary.status = outcome->head.status;
    summary.headers = outcome->head.headers;
    if (!handler.on_head(summary.status, summary.headers)) {
        abort_exchange(exchange);
        return std::unexpected(HttpError::Io("aborted"));
    }
    for (;;) {
        auto event = next_chunk_blocking(exchange, stopped);
        if (auto* chunk = std::get_if<std::string>(&event)) {
            auto accepted = handler.on_chunk(*chunk);
            if (!accepted) {
                abort_exchange(exchange);
                return std::unexpected(std::move(accepted.error()));
            }
            // Counts only chunks the handler accepted.
            summary.bytes += chunk->size();
        } else if (std::holds_alternative<BodyEnd>(event)) {
            return summary;
        } else {
            abort_exchange(exchange);  // a stop leaves it running
            return std::unexpected(std::move(std::get<HttpError>(event)));
        }
    }
}

}  // namespace qev_part_http
