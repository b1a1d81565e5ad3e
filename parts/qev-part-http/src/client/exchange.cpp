// Exchange creation, attempts, the body pump with its credit window, and the
// ways an exchange ends.
#include "client/exchange.hpp"

#include "qev/panic.hpp"
#include "qev_part_http/prepare.hpp"

namespace qev_part_http {
namespace {

#ifndef NDEBUG
thread_local int exchange_locks_held = 0;
#endif

constexpr uint32_t kCreditWindow = 4;

}  // namespace

ExchangeLock::ExchangeLock(Exchange& exchange) : lock_(exchange.mutex) {
#ifndef NDEBUG
    ++exchange_locks_held;
#endif
}

ExchangeLock::~ExchangeLock() {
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
        if (exchange_) abort_exchange(exchange_);
        exchange_ = std::move(other.exchange_);
    }
    return *this;
}

BodyHandle::~BodyHandle() {
    if (exchange_) abort_exchange(exchange_);
}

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
    if (queued + ex.outstanding_credits > 2) return;
    const auto n = static_cast<uint32_t>(kCreditWindow - queued - ex.outstanding_credits);
    ex.outstanding_credits = static_cast<uint32_t>(kCreditWindow - queued);
    grant_credits(ex, n, actions);
}

void notify_body_consumer(const std::shared_ptr<Exchange>& exchange, Actions& actions) {
    Exchange& ex = *exchange;
    if (ex.body_sink) {
        actions.push_back([exchange] { pump_body(exchange); });
    } else if (ex.reader_waker) {
        actions.push_back([waker = std::move(*ex.reader_waker)] { waker.wake(); });
        ex.reader_waker.reset();
    }
}

void record_body_end(const std::shared_ptr<Exchange>& exchange, std::variant<BodyEnd, HttpError> end,
                     Actions& actions) {
    Exchange& ex = *exchange;
    if (!ex.body_end && !ex.end_seen) ex.body_end = std::move(end);
    notify_body_consumer(exchange, actions);
}

void finish_exchange(Exchange& ex, Actions& actions) {
    if (ex.transfer_control) {
        actions.push_back([control = std::move(ex.transfer_control)] { control->cancel(); });
        ex.transfer_control.reset();
    }
    ex.queued_grants.clear();
    for (RedirectPrompt& prompt : ex.prompts)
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
    const auto total = request.timeout ? request.timeout : client->total_timeout;
    const bool redirect_callback_unsupported =
        client->on_redirect &&
        !client->capabilities.has(TransportCapabilities::kClientFollowsRedirects) &&
        client->redirect_policy.kind == RedirectPolicy::Kind::Limited;
    auto exchange = std::make_shared<Exchange>(std::move(client), std::move(request),
                                               std::move(receiver));
    if (redirect_callback_unsupported) {
        end_with_error(exchange, HttpError::Unsupported());
        return exchange;
    }
    if (total) {
        const qev_async::TimerId id =
            qev_async::register_timer(*total, [weak = std::weak_ptr<Exchange>(exchange)] {
                if (auto ex = weak.lock()) end_with_error(ex, HttpError::Timeout());
            });
        ExchangeLock lock(*exchange);
        if (exchange->phase == ExchangePhase::Completed) {
            qev_async::cancel_timer(id);  // withdrawing never calls back
        } else {
            exchange->total_timer = id;
        }
    }
    start_attempt(exchange);
    return exchange;
}

void start_attempt(const std::shared_ptr<Exchange>& exchange) {
    HttpRequest request;
    uint64_t attempt = 0;
    DefaultCredentials credentials = DefaultCredentials::Sent;
    {
        ExchangeLock lock(*exchange);
        if (exchange->phase == ExchangePhase::Completed) return;
        request = exchange->current_request;
        attempt = exchange->attempt_id;
        if (exchange->left_first_origin) credentials = DefaultCredentials::Withheld;
    }
    auto prepared = prepare_request(*exchange->client, request, SchemeFamily::Http, credentials);
    if (!prepared) {
        end_with_error(exchange, std::move(prepared.error()));
        return;
    }
    TransferObserver observer([exchange, attempt](TransferEvent event) {
        handle_response(exchange, attempt, std::move(event));
    });
    std::shared_ptr<TransferControl> control =
        exchange->client->transport->start(std::move(*prepared), std::move(observer));
    Actions actions;
    {
        ExchangeLock lock(*exchange);
        if (exchange->attempt_id != attempt || exchange->finished ||
            exchange->phase == ExchangePhase::Completed) {
            actions.push_back([control] { control->cancel(); });
        } else {
            for (uint32_t n : exchange->queued_grants)
                actions.push_back([control, n] { control->grant(n); });
            exchange->queued_grants.clear();
            exchange->transfer_control = control;
        }
    }
    run_actions(actions);
}

void install_body_sink(const std::shared_ptr<Exchange>& exchange, BodySink sink) {
    {
        ExchangeLock lock(*exchange);
        if (exchange->aborted) return;
        exchange->body_sink = std::move(sink);
    }
    pump_body(exchange);
}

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
                ex.body_sink = std::move(sink);
                return;
            }
            apply_credit_window(ex, actions);
            ex.pumping = true;
        }
        run_actions(actions);
        if (is_end) complete_exchange(exchange);
        const bool wants_more = sink(std::move(event));
        bool abort = false;
        {
            ExchangeLock lock(ex);
            ex.pumping = false;
            if (is_end) {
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
    std::optional<ResponseReceiver> receiver;
    std::optional<BodySink> sink;
    std::optional<qev_async::Waker> waker;
    {
        ExchangeLock lock(*exchange);
        if (exchange->phase == ExchangePhase::Completed) return;
        exchange->phase = ExchangePhase::Completed;
        exchange->aborted = true;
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

void answer_prompt(const std::shared_ptr<Exchange>& exchange, uint64_t prompt_id,
                   std::optional<RedirectAnswer> answer) {
    Actions actions;
    {
        ExchangeLock lock(*exchange);
        auto& prompts = exchange->prompts;
        auto found = std::find_if(prompts.begin(), prompts.end(),
                                  [&](const RedirectPrompt& p) { return p.id == prompt_id; });
        if (found == prompts.end()) return;
        RedirectPrompt prompt = std::move(*found);
        prompts.erase(found);
        if (prompt.timer) actions.push_back([id = *prompt.timer] { qev_async::cancel_timer(id); });
        if (prompts.empty() && exchange->keep_alive) {
            actions.push_back([keep = std::move(exchange->keep_alive)] {});
            exchange->keep_alive.reset();
        }
        if (exchange->phase != ExchangePhase::Completed) {
            switch (answer.value_or(RedirectAnswer::Follow)) {
                case RedirectAnswer::Deliver:
                    deliver_head(exchange, std::move(prompt.head), actions);
                    break;
                case RedirectAnswer::Cancel:
                    fail_exchange(exchange, HttpError::Cancelled(), actions);
                    break;
                case RedirectAnswer::Follow:
                    ++exchange->redirect_count;
                    reissue(exchange, std::move(prompt.request), actions);
                    break;
            }
        }
    }
    run_actions(actions);
}

void arm_prompt_timer(const std::shared_ptr<Exchange>& exchange, uint64_t prompt_id) {
    const qev_async::TimerId id = qev_async::register_timer(
        exchange->client->decision_timeout,
        [weak = std::weak_ptr<Exchange>(exchange), prompt_id] {
            if (auto ex = weak.lock()) answer_prompt(ex, prompt_id, std::nullopt);
        });
    ExchangeLock lock(*exchange);
    for (RedirectPrompt& prompt : exchange->prompts) {
        if (prompt.id == prompt_id) {
            prompt.timer = id;
            return;
        }
    }
    qev_async::cancel_timer(id);  // the one call made under the lock: it never calls back
}

RedirectResponder::RedirectResponder(RedirectResponder&& other) noexcept
    : exchange_(std::move(other.exchange_)), prompt_(other.prompt_), pending_(other.pending_) {
    other.pending_ = false;
}

RedirectResponder& RedirectResponder::operator=(RedirectResponder&& other) noexcept {
    if (this != &other) {
        if (pending_)
            if (auto ex = exchange_.lock()) answer_prompt(ex, prompt_, std::nullopt);
        exchange_ = std::move(other.exchange_);
        prompt_ = other.prompt_;
        pending_ = other.pending_;
        other.pending_ = false;
    }
    return *this;
}

RedirectResponder::~RedirectResponder() {
    if (!pending_) return;
    if (auto ex = exchange_.lock()) answer_prompt(ex, prompt_, std::nullopt);
}

void RedirectResponder::answer(RedirectAnswer answer) && {
    if (!pending_) return;
    pending_ = false;
    if (auto ex = exchange_.lock()) answer_prompt(ex, prompt_, answer);
}

std::shared_ptr<Exchange> submit(const std::shared_ptr<const ClientCore>& client,
                                 HttpRequest request, ResponseReceiver receiver) {
    return create_exchange(client, std::move(request), std::move(receiver));
}

}  // namespace qev_part_http
