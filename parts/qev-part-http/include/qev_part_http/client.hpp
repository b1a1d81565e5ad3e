// The HTTP client that the rest of the system calls.
//
// A caller builds an `HttpRequest` by value and gets the outcome as a
// pollable `PendingFetch`, through a completion (`send`), or as a blocking
// streamed transfer that feeds an `HttpStreamHandler` chunk by chunk. Any
// status the server completes, 404 and 500 included, is a successful outcome;
// failures are transport, preparation, policy and time-limit failures.
//
// Terms and invariants:
//  1. Each request runs as one exchange: prepared afresh for every attempt,
//     given the jar's cookies, carried by the transport; redirects are
//     followed by the client, Set-Cookie headers of every head are stored.
//  2. A completion, a fetch slot and `on_head` are called at most once per
//     request; `on_chunk` only after `on_head` accepted, never after it
//     returned an error; nothing is called after `cancel` returned.
//  3. A consumer never has more than four body chunks queued or allowed in
//     flight; a slow consumer pauses the transfer.
//  4. Completions may run on the transport's worker, on the timer thread, or
//     on the submitting thread (failures found while submitting). Code that
//     touches user-interface state hands the result to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "qev_async/waker.hpp"
#include "qev_part_http/client_core.hpp"
#include "qev_part_http/error.hpp"
#include "qev_part_http/redirect_responder.hpp"
#include "qev_part_http/request.hpp"
#include "qev_part_http/response.hpp"
#include "qev_part_http/websocket.hpp"

namespace qev_part_http {

class Exchange;

using HttpResult = std::expected<HttpResponse, HttpError>;
using Completion = std::move_only_function<void(HttpResult)>;

// Called on the thread running `HttpClient::fetch_streaming`.
class HttpStreamHandler {
  public:
    virtual ~HttpStreamHandler() = default;
    // True to receive the body.
    virtual bool on_head(uint16_t status, const Headers& headers) = 0;
    // An error stops the transfer and is returned by the streamed fetch.
    virtual std::expected<void, HttpError> on_chunk(std::string_view bytes) = 0;
    // Asked while the streamed fetch waits (every `kStopCheckInterval`);
    // true stops the transfer, and the fetch returns Cancelled.
    virtual bool stopped() const { return false; }
};

inline constexpr std::chrono::milliseconds kStopCheckInterval{100};

// An owned handle to a running exchange. Releasing it leaves the exchange
// running; `cancel` aborts it, and its completion is released uncalled.
class RequestHandle {
  public:
    RequestHandle() = default;
    explicit RequestHandle(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    void cancel() &&;

  private:
    std::shared_ptr<Exchange> exchange_;
};

// A fetch to poll. Releasing it before it is done cancels the request; its
// result is then never delivered.
class PendingFetch {
  public:
    struct Slot;

    PendingFetch(std::shared_ptr<Slot> slot, RequestHandle handle);
    PendingFetch(PendingFetch&&) noexcept;
    PendingFetch& operator=(PendingFetch&&) noexcept;
    PendingFetch(const PendingFetch&) = delete;
    PendingFetch& operator=(const PendingFetch&) = delete;
    ~PendingFetch();

    // The result once there is one (then the fetch is done); otherwise keeps
    // a clone of `waker` (replacing an earlier one), wakes it when the result
    // arrives, and answers nothing. The waker may be a blocking flag or a
    // main-thread task's waker, which posts the task's next poll; either is
    // woken on the transport's worker.
    std::optional<HttpResult> poll(const qev_async::Waker& waker);
    bool is_done() const noexcept { return done_; }

  private:
    void release();

    std::shared_ptr<Slot> slot_;
    std::optional<RequestHandle> handle_;
    bool done_ = false;
};

class HttpClient {
  public:
    explicit HttpClient(ClientConfig config);

    // The process-wide client, created on first use with the default
    // configuration, never destroyed.
    static const HttpClient& shared();

    PendingFetch fetch(HttpRequest request) const;
    RequestHandle send(HttpRequest request, Completion on_complete) const;
    // Blocks the calling thread until the transfer ends; never call it on the
    // main thread.
    std::expected<StreamSummary, HttpError> fetch_streaming(const HttpRequest& request,
                                                            HttpStreamHandler& handler) const;

    // Opens a WebSocket (a "ws" or "wss" URL; `ws_protocols` offers
    // sub-protocols). Failures, a transport without WebSocket included, reach
    // the observer as Error; those found before the start do so at once, on
    // this thread.
    std::shared_ptr<WebSocketControl> websocket(HttpRequest request,
                                                WebSocketObserver observer) const;

    const std::shared_ptr<const ClientCore>& core() const noexcept { return core_; }

  private:
    std::shared_ptr<const ClientCore> core_;
};

}  // namespace qev_part_http
