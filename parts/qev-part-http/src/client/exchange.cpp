// Exchange creation, attempts, the body pump with its credit window, and the
// ways an exchange ends.
#include "client/exchange.hpp"

#include <algorithm>

#include "client/auth.hpp"
#include "client/pins.hpp"
#include "qev/panic.hpp"
#include "qev_part_http/prepare.hpp"

namespace qev_part_http {
namespace {

#ifndef NDEBUG
// State changes to an exchange are made under its lock, while calls to the outside (transport,
// timers, wakers, the body pump) are collected as Actions and run after unlocking, because such a
// call may come straight back into the exchange and need the same mutex. This count backs that
// rule in debug builds. It is per thread, so a lock held by another thread does not trip the check
// in run_actions.
thread_local int exchange_locks_held = 0;
#endif

// The window counts queued chunks and granted but undelivered chunks together, so at most this
// many body chunks are held or on their way.
constexpr uint32_t kCreditWindow = 4;

}  // namespace

ExchangeLock::ExchangeLock(Exchange& exchange) : lock_(exchange.mutex) {
#ifndef NDEBUG
    ++exchange_locks_held;
#endif
}

ExchangeLock::~ExchangeLock() {
    // After an early unlock() the guard owns nothing, and skipping it here keeps the debug count
    // from being lowered twice.
    if (lock_.owns_lock()) unlock();
}

void ExchangeLock::unlock() {
#ifndef NDEBUG
    --exchange_locks_held;
#endif
    lock_.unlock();
}

void run_actions(Actions& actions) {
#ifndef NDEBUG
    // An empty list passes even with a lock held, since it makes no outside call.
    if (exchange_locks_held != 0 && !actions.empty())
        qev::panic("qev http: an outside call was made while an exchange lock was held");
#endif
    for (Action& action : actions) {
        action();
        action = nullptr;  // release what it held before the next one runs
    }
    actions.clear();
}

BodyHandle& BodyHandle::operator=(BodyHandle&& other) noexcept {
    if (this != &other) {
        // The exchange held until now loses its handle here, so it is aborted just as if the
        // handle had been destroyed. The self-assignment test keeps a handle from aborting its own
        // exchange.
        if (exchange_) abort_exchange(exchange_);
        exchange_ = std::move(other.exchange_);
    }
    return *this;
}

BodyHandle::~BodyHandle() {
    // A moved-from handle holds null and does nothing. For an exchange that has already completed,
    // abort_exchange returns without effect, so dropping a handle after the body was read to its
    // end is harmless.
    if (exchange_) abort_exchange(exchange_);
}

// Credits can be due before start() has returned a control. They are queued then, and
// start_attempt replays them in order once it has the control; after the transfer has finished
// they are dropped.
void grant_credits(Exchange& ex, uint32_t n, Actions& actions) {
    if (ex.transfer_control) {
        actions.push_back([control = ex.transfer_control, n] { control->grant(n); });
    } else if (!ex.finished) {
        ex.queued_grants.push_back(n);
    }
}

void apply_credit_window(Exchange& ex, Actions& actions) {
    if (ex.body_end || ex.end_seen) return;
    const size_t queued = ex.body_queue.size();
    // Refilling waits until at least two places are free, so grants go out in batches of two to
    // four instead of one per chunk. With 1 chunk queued and 2 credits outstanding the sum is 3
    // and nothing is granted.
    if (queued + ex.outstanding_credits > 2) return;
    const auto n = static_cast<uint32_t>(kCreditWindow - queued - ex.outstanding_credits);
    // Equals the old outstanding count plus n. With 1 queued and 1 outstanding, n is 4 - 1 - 1 = 2
    // and outstanding becomes 3, which with the queued chunk fills the window of 4.
    ex.outstanding_credits = static_cast<uint32_t>(kCreditWindow - queued);
    grant_credits(ex, n, actions);
}

// A sink is preferred over a blocked or polling reader. While pump_body is feeding the sink,
// body_sink is normally empty and no second pump is scheduled; the running loop finds the new
// event when it looks at the queue again.
void notify_body_consumer(const std::shared_ptr<Exchange>& exchange, Actions& actions) {
    Exchange& ex = *exchange;
    if (ex.body_sink) {
        actions.push_back([exchange] { pump_body(exchange); });
    } else if (ex.reader_waker) {
        actions.push_back([waker = std::move(*ex.reader_waker)] { waker.wake(); });
        // A waker serves one wake-up, so the reader has to register again before its next wait.
        ex.reader_waker.reset();
    }
}

void record_body_end(const std::shared_ptr<Exchange>& exchange,
                     std::variant<BodyEnd, HttpError> end, Actions& actions) {
    Exchange& ex = *exchange;
    // The first recorded end wins: an error that arrives after a normal end, or after the consumer
    // has seen the end, changes nothing. Chunks still queued are delivered before it, because
    // pump_body looks at body_end only when the queue is empty.
    if (!ex.body_end && !ex.end_seen) ex.body_end = std::move(end);
    notify_body_consumer(exchange, actions);
}

// Call with the lock held. It releases what ties the exchange to the transport and the timers, but
// leaves the phase, the body queue and the receiver to the caller. Each member is emptied as its
// action is made, so a second call adds nothing.
void finish_exchange(Exchange& ex, Actions& actions) {
    if (ex.transfer_control) {
        actions.push_back([control = std::move(ex.transfer_control)] { control->cancel(); });
        ex.transfer_control.reset();
    }
    ex.queued_grants.clear();
    for (Prompt& prompt : ex.prompts)
        if (prompt.timer) actions.push_back([id = *prompt.timer] { qev_async::cancel_timer(id); });
    ex.prompts.clear();
    if (ex.keep_alive) {
        actions.push_back([keep = std::move(ex.keep_alive)] {});  // released unlocked
        ex.keep_alive.reset();
    }
    if (ex.total_timer) {
        actions.push_back([id = *ex.total_timer] { qev_async::cancel_timer(id); });
        ex.total_timer.reset();
    }
}

// For callers that do not hold the lock, such as the total timer and a failed preparation; code
// already under the lock calls fail_exchange with its own action list.
void end_with_error(const std::shared_ptr<Exchange>& exchange, HttpError error) {
    Actions actions;
    {
        ExchangeLock lock(*exchange);
        fail_exchange(exchange, std::move(error), actions);
    }
    run_actions(actions);
}

std::shared_ptr<Exchange> create_exchange(std::shared_ptr<const ClientCore> client,
                                          HttpRequest request, ResponseReceiver receiver) {
    // The request's own timeout takes precedence over the client's. This and the two checks below
    // must be worked out before client and request are moved into the exchange.
    const auto total = request.timeout ? request.timeout : client->total_timeout;
    const bool redirect_callback_unsupported =
        client->on_redirect &&
        !client->capabilities.has(TransportCapabilities::kClientFollowsRedirects) &&
        client->redirect_policy.kind == RedirectPolicy::Kind::Limited;
    // Pins need the chain the server presented, which only some transports report.
    const bool pins_unsupported =
        !client->pins.empty() &&
        !client->capabilities.has(TransportCapabilities::kReportsPeerCertificates);
    auto exchange =
        std::make_shared<Exchange>(std::move(client), std::move(request), std::move(receiver));
    if (redirect_callback_unsupported || pins_unsupported) {
        // Fails before an attempt is started, so nothing is sent when a redirect callback could
        // not be asked or the pins could not be checked.
        end_with_error(exchange, HttpError::Unsupported());
        return exchange;
    }
    if (total) {
        // The timer holds a weak pointer so that a long timeout does not keep an abandoned
        // exchange alive. It covers the whole exchange, not one attempt, because start_attempt
        // does not renew it.
        const qev_async::TimerId id =
            qev_async::register_timer(*total, [weak = std::weak_ptr<Exchange>(exchange)] {
                if (auto ex = weak.lock()) end_with_error(ex, HttpError::Timeout());
            });
        ExchangeLock lock(*exchange);
        // The timer was registered without the lock and may already have fired. Storing its id in
        // a completed exchange would leave an id that finish_exchange no longer gets to clear.
        if (exchange->phase == ExchangePhase::Completed) {
            qev_async::cancel_timer(id);  // withdrawing never calls back
        } else {
            exchange->total_timer = id;
        }
    }
    start_attempt(exchange);
    return exchange;
}

// Runs once per attempt. The request is copied under the lock and prepared outside it, so
// current_request stays intact for a later attempt. An exchange that ended in the meantime, for
// example by a very short timeout, starts no transfer.
void start_attempt(const std::shared_ptr<Exchange>& exchange) {
    HttpRequest request;
    uint64_t attempt = 0;
    DefaultCredentials credentials = DefaultCredentials::Sent;
    {
        ExchangeLock lock(*exchange);
        if (exchange->phase == ExchangePhase::Completed) return;
        request = exchange->current_request;
        attempt = exchange->attempt_id;
        // Once the exchange has left its first origin, the client's default credentials are no
        // longer added to the request.
        if (exchange->left_first_origin) credentials = DefaultCredentials::Withheld;
    }
    auto prepared = prepare_request(*exchange->client, request, SchemeFamily::Http, credentials);
    if (!prepared) {
        end_with_error(exchange, std::move(prepared.error()));
        return;
    }
    // The observer owns the exchange, which therefore lives as long as the transport keeps the
    // observer. The attempt number it carries lets handle_response tell events of a superseded
    // attempt from current ones.
    TransferObserver observer([exchange, attempt](TransferEvent event) {
        handle_response(exchange, attempt, std::move(event));
    });
    std::shared_ptr<TransferControl> control =
        exchange->client->transport->start(std::move(*prepared), std::move(observer));
    Actions actions;
    {
        ExchangeLock lock(*exchange);
        // Events can arrive before start() returns, even on this thread, so the attempt may
        // already be over or replaced. Its control must then be cancelled explicitly, since
        // dropping a control does not stop the transfer.
        if (exchange->attempt_id != attempt || exchange->finished ||
            exchange->phase == ExchangePhase::Completed) {
            actions.push_back([control] { control->cancel(); });
        } else {
            for (uint32_t n : exchange->queued_grants)
                actions.push_back([control, n] { control->grant(n); });
            exchange->queued_grants.clear();
            // Set under the same lock that empties the queued grants, so a later grant goes either
            // into that queue before this point or directly to the control after it, and none is
            // lost.
            exchange->transfer_control = control;
        }
    }
    run_actions(actions);
}

// An aborted exchange releases the sink without calling it. On one that ended otherwise the sink
// still runs: pump_body gives it whatever is queued and then the end.
void install_body_sink(const std::shared_ptr<Exchange>& exchange, BodySink sink) {
    {
        ExchangeLock lock(*exchange);
        if (exchange->aborted) return;
        exchange->body_sink = std::move(sink);
    }
    pump_body(exchange);
}

// Feeds the sink one event per round, with the lock released during the call. The sink is moved
// out of the exchange for that time, and the pumping flag turns away a second pump, so events
// reach the sink one at a time and in order.
void pump_body(const std::shared_ptr<Exchange>& exchange) {
    Exchange& ex = *exchange;
    for (;;) {
        Actions actions;
        BodySink sink;
        BodyEvent event;
        bool is_end = false;
        {
            ExchangeLock lock(ex);
            if (ex.pumping || !ex.body_sink) return;
            sink = std::move(*ex.body_sink);
            ex.body_sink.reset();
            if (!ex.body_queue.empty()) {
                event = std::move(ex.body_queue.front());
                ex.body_queue.pop_front();
            } else if (ex.body_end) {
                // An error end is handed over once. A sink installed after that gets a plain
                // BodyEnd from the end_seen branch below.
                if (auto* error = std::get_if<HttpError>(&*ex.body_end)) {
                    event = std::move(*error);
                } else {
                    event = BodyEnd{};
                }
                ex.body_end.reset();
                ex.end_seen = true;
                is_end = true;
            } else if (ex.end_seen) {
                event = BodyEnd{};
                is_end = true;
            } else {
                // Nothing to deliver yet, so the sink goes back and the pump stops;
                // notify_body_consumer starts it again when there is something new.
                ex.body_sink = std::move(sink);
                return;
            }
            // Called after the chunk was taken out, so its place counts as free and the transport
            // can send more while the sink works on this one.
            apply_credit_window(ex, actions);
            ex.pumping = true;
        }
        run_actions(actions);
        // Completing first means timers and transfer are already released when the sink sees the
        // end, and a body handle dropped inside the sink no longer aborts anything.
        if (is_end) complete_exchange(exchange);
        const bool wants_more = sink(std::move(event));
        bool abort = false;
        {
            ExchangeLock lock(ex);
            ex.pumping = false;
            if (is_end) {
                // The sink's destructor is outside code too, so the lock is given up before it
                // runs.
                lock.unlock();
                sink = nullptr;
                return;
            }
            if (!wants_more) {
                abort = true;
            } else if (ex.aborted) {
                // Aborted while the sink was being fed: released, never fed again.
                lock.unlock();
                sink = nullptr;
                return;
            } else if (!ex.body_sink) {
                ex.body_sink = std::move(sink);
            }
        }
        if (abort) {
            sink = nullptr;
            abort_exchange(exchange);
            return;
        }
    }
}

// The phase test makes this idempotent: only the first caller to complete the exchange releases
// its resources.
void complete_exchange(const std::shared_ptr<Exchange>& exchange) {
    Actions actions;
    {
        ExchangeLock lock(*exchange);
        if (exchange->phase != ExchangePhase::Completed) {
            exchange->phase = ExchangePhase::Completed;
            finish_exchange(*exchange, actions);
        }
    }
    run_actions(actions);
}

void abort_exchange(const std::shared_ptr<Exchange>& exchange) {
    Actions actions;
    // These are moved out under the lock and destroyed after it. Their destructors may run outside
    // code; a SlotCompletion dropped unused, for instance, locks its slot and tells the waiter
    // that no outcome will come.
    std::optional<ResponseReceiver> receiver;
    std::optional<BodySink> sink;
    std::optional<qev_async::Waker> waker;
    {
        ExchangeLock lock(*exchange);
        if (exchange->phase == ExchangePhase::Completed) return;
        exchange->phase = ExchangePhase::Completed;
        exchange->aborted = true;
        // Marks the end as already seen, so a late body end is ignored by record_body_end and no
        // further credits are granted.
        exchange->end_seen = true;
        exchange->body_end.reset();
        exchange->body_queue.clear();
        waker = std::move(exchange->reader_waker);  // released, not woken
        exchange->reader_waker.reset();
        finish_exchange(*exchange, actions);
        receiver = std::move(exchange->receiver);
        exchange->receiver.reset();
        sink = std::move(exchange->body_sink);
        exchange->body_sink.reset();
    }
    receiver.reset();
    sink.reset();
    waker.reset();
    run_actions(actions);
}

bool response_held(const Exchange& exchange) {
    return std::any_of(exchange.prompts.begin(), exchange.prompts.end(),
                       [](const Prompt& p) { return p.holds_response(); });
}

namespace {

// Gives the fallback both when there is no answer (timeout or dropped responder) and when the
// answer is of another type than the prompt expects.
template <class T>
T answer_or(std::optional<PromptAnswer>& answer, T fallback) {
    if (answer)
        if (T* given = std::get_if<T>(&*answer)) return std::move(*given);
    return fallback;
}

}  // namespace

// Reached from a responder and from the prompt's timer. Whichever takes the lock first removes the
// prompt, and the other finds no such id and returns, so a prompt is settled once.
void answer_prompt(const std::shared_ptr<Exchange>& exchange, uint64_t prompt_id,
                   std::optional<PromptAnswer> answer) {
    Actions actions;
    {
        ExchangeLock lock(*exchange);
        auto& prompts = exchange->prompts;
        auto found = std::find_if(prompts.begin(), prompts.end(),
                                  [&](const Prompt& p) { return p.id == prompt_id; });
        if (found == prompts.end()) return;
        Prompt prompt = std::move(*found);
        prompts.erase(found);
        if (prompt.timer) actions.push_back([id = *prompt.timer] { qev_async::cancel_timer(id); });
        // The exchange keeps itself alive while questions are open. The last answer ends that,
        // with the reference released as an action so that a destructor cannot run under the lock.
        if (prompts.empty() && exchange->keep_alive) {
            actions.push_back([keep = std::move(exchange->keep_alive)] {});
            exchange->keep_alive.reset();
        }
        if (exchange->phase != ExchangePhase::Completed) {
            if (auto* redirect = std::get_if<prompt::Redirect>(&prompt.context)) {
                // Without an answer the redirect is followed, and only a followed redirect is
                // counted.
                switch (answer_or(answer, RedirectAnswer::Follow)) {
                    case RedirectAnswer::Deliver:
                        deliver_head(exchange, std::move(redirect->head), actions);
                        break;
                    case RedirectAnswer::Cancel:
                        fail_exchange(exchange, HttpError::Cancelled(), actions);
                        break;
                    case RedirectAnswer::Follow:
                        ++exchange->redirect_count;
                        reissue(exchange, std::move(redirect->request), actions);
                        break;
                }
            } else if (auto* credentials = std::get_if<prompt::Credentials>(&prompt.context)) {
                authorization_header(exchange, std::move(*credentials),
                                     answer_or<AuthAnswer>(answer, AuthDecline{}), actions);
            } else {
                auto& transport = std::get<prompt::Transport>(prompt.context);
                // One context serves both transport questions; the flag tells trust from
                // credentials. Unanswered, trust falls back to the transport's default and
                // credentials are declined.
                if (transport.trust) {
                    answer_trust(*exchange, std::move(transport.responder),
                                 answer_or(answer, TrustAnswer::Default), actions);
                } else {
                    answer_transport_credentials(*exchange, std::move(transport.responder),
                                                 answer_or<AuthAnswer>(answer, AuthDecline{}),
                                                 actions);
                }
            }
        }
    }
    run_actions(actions);
}

void arm_prompt_timer(const std::shared_ptr<Exchange>& exchange, uint64_t prompt_id) {
    // Registered before locking, so the prompt may be answered or time out before its id is
    // stored. The search below then finds no prompt, and the timer is withdrawn. Passing nullopt
    // on expiry selects the fallback for that kind of prompt.
    const qev_async::TimerId id = qev_async::register_timer(
        exchange->client->decision_timeout, [weak = std::weak_ptr<Exchange>(exchange), prompt_id] {
            if (auto ex = weak.lock()) answer_prompt(ex, prompt_id, std::nullopt);
        });
    ExchangeLock lock(*exchange);
    for (Prompt& prompt : exchange->prompts) {
        if (prompt.id == prompt_id) {
            prompt.timer = id;
            return;
        }
    }
    qev_async::cancel_timer(id);  // the one call made under the lock: it never calls back
}

PromptResponder::PromptResponder(PromptResponder&& other) noexcept
    : exchange_(std::move(other.exchange_)), prompt_(other.prompt_), pending_(other.pending_) {
    // The duty to answer moves along; otherwise the destructor of the moved-from responder would
    // settle the prompt with the fallback.
    other.pending_ = false;
}

PromptResponder& PromptResponder::operator=(PromptResponder&& other) noexcept {
    if (this != &other) {
        // The prompt held so far would lose its responder, so it is settled with its fallback
        // before the new one is taken over.
        give(std::nullopt);
        exchange_ = std::move(other.exchange_);
        prompt_ = other.prompt_;
        pending_ = other.pending_;
        other.pending_ = false;
    }
    return *this;
}

PromptResponder::~PromptResponder() {
    // Dropping an unanswered responder settles the prompt at once instead of leaving it to the
    // decision timeout.
    give(std::nullopt);
}

void PromptResponder::give(std::optional<PromptAnswer> answer) {
    if (!pending_) return;
    // Cleared before the call, so a second give, or the destructor, does nothing. The weak pointer
    // makes an answer to an exchange that is gone a no-op.
    pending_ = false;
    if (auto ex = exchange_.lock()) answer_prompt(ex, prompt_, std::move(answer));
}

std::shared_ptr<Exchange> submit(const std::shared_ptr<const ClientCore>& client,
                                 HttpRequest request, ResponseReceiver receiver) {
    return create_exchange(client, std::move(request), std::move(receiver));
}

}  // namespace qev_part_http
