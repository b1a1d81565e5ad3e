// The response state machine: cookies from every head, redirects followed by
// the client, the final head to the receiver, body chunks under the credit
// window, metrics, and the end of a transfer as the end of the body or an
// error.
#include <algorithm>

#include "client/auth.hpp"
#include "client/exchange.hpp"
#include "client/pins.hpp"
#include "qev/ascii.hpp"
#include "qev_part_http/url.hpp"

namespace qev_part_http {
namespace {

// Other 3xx statuses, such as 300 and 304, are not followed and reach the receiver as ordinary
// responses.
bool is_redirect_status(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void remove_headers(Headers& headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const Header& h) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
            return equals_ignoring_ascii_case(h.name, n);
        });
    });
}

// Decides what becomes of a response head: follow it, ask about it, answer its challenge, or
// deliver it. Each branch that takes the response over returns early, so deliver_head runs only
// when none of them did. The caller holds the exchange lock.
void on_head(const std::shared_ptr<Exchange>& exchange, transfer_event::Head event,
             Actions& actions) {
    Exchange& ex = *exchange;
    const ClientCore& client = *ex.client;
    std::optional<Url> response_url = parse_url(event.url);
    // Falls back to the request's URL when the reported one does not parse. If neither parses,
    // cookies, redirects and challenges are skipped and the head is delivered as it came.
    if (!response_url) response_url = parse_url(qev::ascii::trim(ex.current_request.url));

    ResponseHead head{event.status, std::move(event.headers), std::move(event.url),
                      event.content_length};
    if (response_url) {
        // Cookies are stored before any branch below can return, so those set by a redirect or a
        // challenge are kept too.
        if (client.cookie_jar) client.cookie_jar->store_set_cookies(*response_url, head.headers);

        const bool follows =
            client.capabilities.has(TransportCapabilities::kClientFollowsRedirects) &&
            is_redirect_status(head.status) &&
            client.redirect_policy.kind == RedirectPolicy::Kind::Limited;
        if (follows) {
            const auto location = find_header(head.headers, "location");
            std::optional<Url> target;
            // A relative Location is resolved against the URL that answered. When the header is
            // missing, does not resolve or leads to a scheme other than http and https, the
            // redirect response itself is delivered.
            if (location) target = resolve_url(*response_url, qev::ascii::trim(*location));
            if (target && (target->scheme == "http" || target->scheme == "https")) {
                // The count holds redirects already followed: with a limit of 2, counts 0 and 1
                // pass and the third redirect fails. A limit of 0 fails the first.
                if (ex.redirect_count >= client.redirect_policy.limit) {
                    fail_exchange(exchange, HttpError::TooManyRedirects(), actions);
                    return;
                }
                HttpRequest redirected =
                    redirect_request(ex.current_request, head.status, *response_url, *target);
                // Set but never cleared here, so a later hop back to the first origin still counts
                // as having left it.
                if (response_url->origin() != target->origin()) ex.left_first_origin = true;
                if (!client.on_redirect) {
                    ++ex.redirect_count;
                    reissue(exchange, std::move(redirected), actions);
                    return;
                }
                // The count is not raised on this path, so the callback sees the number of
                // redirects before this one. The text fields are built first because the prompt
                // then takes the request and the head by move.
                RedirectInfo info{response_url->serialize(), target->serialize(),
                                  std::string(method_text(redirected.method)), head.status,
                                  ex.redirect_count};
                ask<RedirectResponder>(exchange, *client.on_redirect, std::move(info),
                                       prompt::Redirect{std::move(redirected), std::move(head)},
                                       actions);
                return;
            }
        }
        if ((head.status == 401 || head.status == 407) && !ex.auth_refused &&
            ex.auth_attempts < kMaxAuthAttempts) {
            // A true result means the challenge has been taken over and nothing may be delivered
            // now; on false the 401 or 407 goes to the receiver like any other head.
            if (answer_challenge(exchange, head, *response_url, actions)) return;
        }
    }
    confirm_credentials(ex, head.status);
    deliver_head(exchange, std::move(head), actions);
}

}  // namespace

// Builds the next request without touching the current one. A POST answered by 301 or 302 turns
// into a GET, as does any method except HEAD on 303; 307 and 308 keep method and body. A PUT
// answered by 301 therefore stays a PUT, while on 303 it becomes a GET.
HttpRequest redirect_request(const HttpRequest& request, uint16_t status, const Url& from,
                             const Url& to) {
    HttpRequest out = request;
    out.url = to.serialize();
    if (((status == 301 || status == 302) && request.method == HttpMethod::Post) ||
        (status == 303 && request.method != HttpMethod::Head)) {
        out.method = HttpMethod::Get;
        out.body = EmptyBody{};
        // These two describe the body that was just dropped.
        remove_headers(out.headers, {"content-length", "content-type"});
    }
    // Credentials set for one origin must not travel to another; within the same origin they stay.
    if (from.origin() != to.origin())
        remove_headers(out.headers, {"cookie", "authorization", "proxy-authorization"});
    return out;
}

// Replaces the running attempt with a new one on the same exchange. Counters that span attempts,
// such as redirect_count and auth_attempts, are left alone so that their limits hold across the
// whole chain.
void reissue(const std::shared_ptr<Exchange>& exchange, HttpRequest request, Actions& actions) {
    Exchange& ex = *exchange;
    if (ex.transfer_control) {
        actions.push_back([control = std::move(ex.transfer_control)] { control->cancel(); });
        ex.transfer_control.reset();
    }
    // Events still arriving from the old transfer carry the previous id, and handle_response drops
    // them on that mismatch.
    ++ex.attempt_id;
    // Everything from here to bytes_received belongs to a single attempt. Anything left over, such
    // as a queued chunk of a redirect's body, would show up in the next response.
    ex.finished = false;
    ex.queued_grants.clear();
    ex.body_queue.clear();
    ex.body_end.reset();
    ex.outstanding_credits = 0;
    ex.bytes_received = 0;
    ex.current_request = std::move(request);
    ex.phase = ExchangePhase::AwaitingHead;
    actions.push_back([exchange] { start_attempt(exchange); });
}

// Hands the final head to the receiver. The receiver is moved into the action and then reset, so
// it can be called at most once.
void deliver_head(const std::shared_ptr<Exchange>& exchange, ResponseHead head, Actions& actions) {
    Exchange& ex = *exchange;
    ex.phase = ExchangePhase::HeadDelivered;
    if (ex.receiver) {
        actions.push_back(
            [receiver = std::move(*ex.receiver), exchange, head = std::move(head)]() mutable {
                receiver(FinalHead{std::move(head), BodyHandle(exchange)});
            });
        ex.receiver.reset();
    }
    apply_credit_window(ex, actions);
    // The transfer may have ended while the head was held for an answer; handle_response then only
    // set finished, and the end of the body is recorded here.
    if (ex.finished) record_body_end(exchange, BodyEnd{}, actions);
}

// Where the error goes depends on the phase: before the head it is the receiver's result, after
// the head it becomes the end of the body, and once the exchange is completed it is ignored.
void fail_exchange(const std::shared_ptr<Exchange>& exchange, HttpError error, Actions& actions) {
    Exchange& ex = *exchange;
    switch (ex.phase) {
        case ExchangePhase::AwaitingHead:
            ex.phase = ExchangePhase::Completed;
            finish_exchange(ex, actions);
            if (ex.receiver) {
                actions.push_back(
                    [receiver = std::move(*ex.receiver), error = std::move(error)]() mutable {
                        receiver(std::unexpected(std::move(error)));
                    });
                ex.receiver.reset();
            }
            break;
        case ExchangePhase::HeadDelivered:
            if (ex.transfer_control) {
                actions.push_back(
                    [control = std::move(ex.transfer_control)] { control->cancel(); });
                ex.transfer_control.reset();
            }
            record_body_end(exchange, std::move(error), actions);
            break;
        case ExchangePhase::Completed:
            break;
    }
}

// Entry point for transfer events. State changes happen under the lock, while callbacks are
// collected in actions and run after the inner block has released it, so a callback that calls
// back into the exchange does not meet a lock held here.
void handle_response(const std::shared_ptr<Exchange>& exchange, uint64_t attempt_id,
                     TransferEvent event) {
    Actions actions;
    {
        ExchangeLock lock(*exchange);
        Exchange& ex = *exchange;
        if (attempt_id != ex.attempt_id || ex.phase == ExchangePhase::Completed) return;
        if (auto* head = std::get_if<transfer_event::Head>(&event)) {
            on_head(exchange, std::move(*head), actions);
        } else if (auto* chunk = std::get_if<transfer_event::Chunk>(&event)) {
            if (ex.phase != ExchangePhase::HeadDelivered && !response_held(ex))
                return;  // a body nobody will get
            ex.bytes_received += chunk->bytes.size();
            // The check keeps the count from going below zero when a chunk arrives without an
            // outstanding credit.
            if (ex.outstanding_credits > 0) --ex.outstanding_credits;
            ex.body_queue.push_back(std::move(chunk->bytes));
            notify_body_consumer(exchange, actions);
        } else if (auto* progress = std::get_if<transfer_event::UploadProgress>(&event)) {
            if (ex.current_request.on_upload_progress) {
                actions.push_back([callback = *ex.current_request.on_upload_progress,
                                   sent = progress->sent,
                                   total = progress->total] { callback(sent, total); });
            }
        } else if (auto* finished = std::get_if<transfer_event::Finished>(&event)) {
            ex.metrics = std::move(finished->metrics);
            // Overwrites the transport's figure with the redirects that this exchange counted
            // itself.
            ex.metrics->redirect_count = ex.redirect_count;
        } else if (std::holds_alternative<transfer_event::Done>(event)) {
            ex.finished = true;
            // The transfer is over, so its control is dropped first; otherwise a later failure or
            // reissue would queue a cancel for it.
            ex.transfer_control.reset();
            if (ex.phase == ExchangePhase::HeadDelivered) {
                // With the head still held, neither branch applies: finished stays set and
                // deliver_head completes the body later.
                record_body_end(exchange, BodyEnd{}, actions);
            } else if (!response_held(ex)) {
                fail_exchange(exchange, HttpError::Io("the exchange ended without a response"),
                              actions);
            }
        } else if (auto* trust = std::get_if<transfer_event::ServerTrust>(&event)) {
            evaluate_server_trust(exchange, std::move(*trust), actions);
        } else if (auto* request = std::get_if<transfer_event::CredentialsRequest>(&event)) {
            ask_transport_credentials(exchange, std::move(*request), actions);
        } else {
            // Failed is the one alternative left, and std::get relies on that. A new event type
            // needs its own branch above, or it would throw here.
            ex.finished = true;
            ex.transfer_control.reset();
            fail_exchange(exchange, std::move(std::get<transfer_event::Failed>(event).error),
                          actions);
        }
    }
    run_actions(actions);
}

}  // namespace qev_part_http
