// Answering 401 and 407 challenges: the challenge parser, the choice among
// challenges, the Basic, Bearer and Digest header values, the credential
// cache's use, and the transport's own credentials question.
//
// Credentials are kept in the exchange and the cache only; they are never
// logged and never part of an error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/exchange.hpp"

namespace qev_part_http {

// Retries with credentials per exchange; the next 401/407 is delivered.
inline constexpr uint32_t kMaxAuthAttempts = 3;

// Appends the challenges of one WWW-Authenticate or Proxy-Authenticate value;
// a leading parameter continues the last challenge already in `challenges`.
void parse_auth_challenges(std::string_view value, std::vector<AuthChallenge>& challenges);
// Appends one "name=value" (or token68) parameter to the last challenge.
void parse_auth_param(std::vector<AuthChallenge>& challenges, std::string_view text);

// Digest over Basic over Bearer over the rest; the last of equals wins. A
// transport that answers the standard schemes itself leaves only Bearer and
// unknown schemes to the client.
std::optional<AuthChallenge> choose_challenge(const std::vector<AuthChallenge>& challenges,
                                              bool transport_answers_standard_schemes);

std::string basic_credentials(std::string_view user, std::string_view password);

// Lower-case hex of "MD5" or "SHA-256" (compared upper-cased); nothing for
// any other algorithm name, the "-sess" forms included.
std::optional<std::string> digest_hex(std::string_view algorithm, std::string_view data);

// The Digest header value for a challenge, or nothing when it lacks realm or
// nonce or names an algorithm we do not compute. `cnonce` is used when the
// challenge offers qop "auth"; without one that form cannot be built.
std::optional<std::string> digest_authorization(const AuthChallenge& challenge,
                                                std::string_view method, std::string_view uri,
                                                const UserPassword& login,
                                                std::optional<std::string_view> cnonce);

// 16 lower-case hex digits from the system's random source; nothing when it
// fails.
std::optional<std::string> random_cnonce();

// With the lock held, for a 401/407 head whose exchange may still retry:
// true when the head was taken (a retry, a question, a failure or a delivery
// was arranged); false leaves it to be delivered.
bool answer_challenge(const std::shared_ptr<Exchange>& exchange, ResponseHead& head, const Url& url,
                      Actions& actions);

// Applies an answer (from the cache, or a callback's) to a credentials prompt.
void authorization_header(const std::shared_ptr<Exchange>& exchange, prompt::Credentials context,
                          AuthAnswer answer, Actions& actions);

// For a final head: credentials awaiting confirmation are cached unless the
// status is 401 or 407, and are dropped either way.
void confirm_credentials(Exchange& exchange, uint16_t status);

// The transport's credentials question and the answer to it.
void ask_transport_credentials(const std::shared_ptr<Exchange>& exchange,
                               transfer_event::CredentialsRequest request, Actions& actions);
void answer_transport_credentials(Exchange& exchange, std::shared_ptr<TransportResponder> responder,
                                  AuthAnswer answer, Actions& actions);

// Appends the action that hands a verdict to the transport.
void answer_transport(std::shared_ptr<TransportResponder> responder, TransportVerdict verdict,
                      Actions& actions);

}  // namespace qev_part_http
