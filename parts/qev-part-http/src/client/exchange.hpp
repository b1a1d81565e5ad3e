// The exchange: the shared record of one request across its attempts (the
// first, and each re-issue after a redirect). It is touched by the
// submitting thread, the transport worker, the timer thread and the body
// reader, all under its one mutex.
//
// The rule of the lock: nothing outside the record is called while it is
// held. Every outside call (receivers, body sinks, wakers, transport
// controls, timer withdrawals, application callbacks) is appended to a list
// of actions under the lock and run, in production order, after it is
// released. Debug builds count the exchange locks a thread holds and fail
// loudly when an action runs under one.
//
// Phases (`ExchangePhase`): awaiting the head, head delivered, completed
// (final). Re-issues go back to awaiting the head with a new attempt id;
// events of older attempts and of completed exchanges are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev_async/timer.hpp"
#include "qev_async/waker.hpp"
#include "qev_part_http/client_core.hpp"
#include "qev_part_http/prompt_responder.hpp"
#include "qev_part_http/request.hpp"
#include "qev_part_http/transport.hpp"
#include "qev_part_http/url.hpp"

namespace qev_part_http {

struct ResponseHead {
    uint16_t status = 0;
    Headers headers;
    std::string url;
    std::optional<uint64_t> content_length;
};

// Owns the right to read an exchange's body; released untaken, it aborts the
// exchange so that no transfer runs for a body nobody reads.
class BodyHandle {
  public:
    explicit BodyHandle(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    BodyHandle(BodyHandle&& other) noexcept = default;
    BodyHandle& operator=(BodyHandle&& other) noexcept;
    BodyHandle(const BodyHandle&) = delete;
    BodyHandle& operator=(const BodyHandle&) = delete;
    ~BodyHandle();
    std::shared_ptr<Exchange> take() { return std::move(exchange_); }

  private:
    std::shared_ptr<Exchange> exchange_;
};

struct FinalHead {
    ResponseHead head;
    BodyHandle body;
};

using ResponseReceiver = std::move_only_function<void(std::expected<FinalHead, HttpError>)>;

struct BodyEnd {};
using BodyEvent = std::variant<std::string, BodyEnd, HttpError>;
// Fed by `pump_body`; answers whether it wants more.
using BodySink = std::move_only_function<bool(BodyEvent)>;

using Action = std::move_only_function<void()>;
using Actions = std::vector<Action>;

// What a pending question keeps until its answer comes.
namespace prompt {
struct Redirect {
    HttpRequest request;  // the redirected request
    ResponseHead head;    // the 3xx head, delivered on `RedirectAnswer::Deliver`
};
struct Credentials {
    AuthChallenge challenge;
    AuthQuestion question;
    Url url;            // of the 401/407 response
    ResponseHead head;  // delivered when no header can be sent
};
// A question of the transport (a chain or its own credentials request),
// answered through its responder.
struct Transport {
    std::shared_ptr<TransportResponder> responder;
    bool trust = false;
};
}  // namespace prompt

struct Prompt {
    uint64_t id = 0;
    std::variant<prompt::Redirect, prompt::Credentials, prompt::Transport> context;
    std::optional<qev_async::TimerId> timer;

    // Redirect and credentials questions hold the exchange in phase 0 and
    // keep the body of the response they concern.
    bool holds_response() const { return !std::holds_alternative<prompt::Transport>(context); }
};

// Credentials sent with a retry, cached once a response other than 401 and
// 407 answers them.
struct AwaitingCredentials {
    std::string origin;
    std::optional<std::string> realm;
    Credential credential;
};

enum class ExchangePhase : uint8_t { AwaitingHead = 0, HeadDelivered = 1, Completed = 2 };

class Exchange {
  public:
    Exchange(std::shared_ptr<const ClientCore> client, HttpRequest request,
             ResponseReceiver receiver)
        : client(std::move(client)),
          current_request(std::move(request)),
          receiver(std::move(receiver)) {}

    const std::shared_ptr<const ClientCore> client;
    std::mutex mutex;

    // Everything below is guarded by `mutex`.
    std::optional<qev_async::TimerId> total_timer;
    std::optional<TransferMetrics> metrics;
    HttpRequest current_request;
    // Set when a redirect leaves the first request's origin; the client's
    // default credentials are then withheld for the rest of the exchange.
    bool left_first_origin = false;
    std::vector<uint32_t> queued_grants;  // before the transfer control exists
    std::deque<std::string> body_queue;
    std::optional<std::variant<BodyEnd, HttpError>> body_end;
    bool end_seen = false;
    std::optional<qev_async::Waker> reader_waker;
    std::optional<BodySink> body_sink;
    uint32_t outstanding_credits = 0;
    bool pumping = false;
    std::vector<Prompt> prompts;
    uint64_t attempt_id = 0;
    std::shared_ptr<TransferControl> transfer_control;
    std::optional<ResponseReceiver> receiver;
    uint64_t bytes_received = 0;
    uint64_t next_prompt_id = 1;
    uint32_t redirect_count = 0;
    uint32_t auth_attempts = 0;  // never reset, redirects included
    bool auth_refused = false;
    std::optional<AwaitingCredentials> awaiting_credentials;
    bool finished = false;
    bool aborted = false;  // ended by `abort_exchange`
    // Held while a prompt is pending: once the transfer has ended nothing
    // else may own the exchange, and the answer must still find it.
    std::shared_ptr<Exchange> keep_alive;
    ExchangePhase phase = ExchangePhase::AwaitingHead;
};

// The lock of an exchange, counted per thread in debug builds.
class ExchangeLock {
  public:
    explicit ExchangeLock(Exchange& exchange);
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;
    void unlock();

  private:
    std::unique_lock<std::mutex> lock_;
};

// Exchange operations (each locks, appends actions, unlocks, runs them).
std::shared_ptr<Exchange> create_exchange(std::shared_ptr<const ClientCore> client,
                                          HttpRequest request, ResponseReceiver receiver);
void start_attempt(const std::shared_ptr<Exchange>& exchange);
void run_actions(Actions& actions);
void pump_body(const std::shared_ptr<Exchange>& exchange);
void complete_exchange(const std::shared_ptr<Exchange>& exchange);
void abort_exchange(const std::shared_ptr<Exchange>& exchange);
void end_with_error(const std::shared_ptr<Exchange>& exchange, HttpError error);
void answer_prompt(const std::shared_ptr<Exchange>& exchange, uint64_t prompt_id,
                   std::optional<PromptAnswer> answer);
void arm_prompt_timer(const std::shared_ptr<Exchange>& exchange, uint64_t prompt_id);

// With the lock held: records a question and appends the action that arms
// its decision time limit and calls `callback` with the question and a
// responder of type `Responder` for it.
template <class Responder, class Callback, class Question>
void ask(const std::shared_ptr<Exchange>& exchange, const Callback& callback, Question question,
         decltype(Prompt::context) context, Actions& actions) {
    const uint64_t id = exchange->next_prompt_id++;
    exchange->prompts.push_back(Prompt{id, std::move(context), {}});
    exchange->keep_alive = exchange;
    actions.push_back([exchange, callback, question = std::move(question), id] {
        arm_prompt_timer(exchange, id);
        callback(question, Responder(exchange, id));
    });
}

// True while a redirect or credentials question is pending.
bool response_held(const Exchange& exchange);

// Installs a body sink and pumps what is already queued into it.
void install_body_sink(const std::shared_ptr<Exchange>& exchange, BodySink sink);

// Helpers called with the lock held; they only change state and append.
void record_body_end(const std::shared_ptr<Exchange>& exchange,
                     std::variant<BodyEnd, HttpError> end, Actions& actions);
// A pump for an installed sink, else a wake-up for a waiting reader.
void notify_body_consumer(const std::shared_ptr<Exchange>& exchange, Actions& actions);
void apply_credit_window(Exchange& exchange, Actions& actions);
void grant_credits(Exchange& exchange, uint32_t n, Actions& actions);
void fail_exchange(const std::shared_ptr<Exchange>& exchange, HttpError error, Actions& actions);
void deliver_head(const std::shared_ptr<Exchange>& exchange, ResponseHead head, Actions& actions);
void finish_exchange(Exchange& exchange, Actions& actions);
void reissue(const std::shared_ptr<Exchange>& exchange, HttpRequest request, Actions& actions);
HttpRequest redirect_request(const HttpRequest& request, uint16_t status, const Url& from,
                             const Url& to);

// The response state machine: one transport event of one attempt.
void handle_response(const std::shared_ptr<Exchange>& exchange, uint64_t attempt_id,
                     TransferEvent event);

// Submits a request on a client core (shared by fetch, send and streaming).
std::shared_ptr<Exchange> submit(const std::shared_ptr<const ClientCore>& client,
                                 HttpRequest request, ResponseReceiver receiver);

}  // namespace qev_part_http
