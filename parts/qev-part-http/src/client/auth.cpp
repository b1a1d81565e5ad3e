// HTTP authentication (see auth.hpp).
#include "client/auth.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "qev/ascii.hpp"
#include "qev/base64.hpp"
#include "qev/digest.hpp"
#include "qev/utf8.hpp"

namespace qev_part_http {
namespace {

// Works on ASCII letters alone and ignores the locale, so the algorithm names compared in
// `digest_hex` come out the same on every system.
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string_view trim(std::string_view s) {
    return qev::utf8::trim_white_space(s);
}

// The text before the first white-space character, and the trimmed rest.
std::pair<std::string_view, std::string_view> first_word(std::string_view piece) {
    size_t pos = 0;
    while (pos < piece.size()) {
        size_t len = 1;
        auto c = qev::utf8::decode_at(piece, pos, &len);
        if (c && qev::utf8::is_white_space(*c))
            return {piece.substr(0, pos), trim(piece.substr(pos))};
        pos += c ? len : 1;
    }
    return {piece, {}};
}

// Ranks schemes for `choose_challenge`, higher first. NTLM, Negotiate and unknown schemes share 0,
// so they win only when nothing better is offered.
int priority(AuthScheme::Kind kind) {
    switch (kind) {
        case AuthScheme::Kind::Digest:
            return 3;
        case AuthScheme::Kind::Basic:
            return 2;
        case AuthScheme::Kind::Bearer:
            return 1;
        default:
            return 0;
    }
}

// A quoted-string with backslash and double quote escaped.
std::string quoted_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Looks for the exact list item "auth": "auth-int, auth" is accepted, "auth-int" alone is not. On
// the last item `comma` is npos, and `substr(0, npos)` takes all that is left.
bool offers_qop_auth(std::string_view qop) {
    for (;;) {
        const size_t comma = qop.find(',');
        if (trim(qop.substr(0, comma)) == "auth") return true;
        if (comma == std::string_view::npos) return false;
        qop.remove_prefix(comma + 1);
    }
}

void remove_named(Headers& headers, std::string_view name) {
    std::erase_if(headers,
                  [&](const Header& h) { return equals_ignoring_ascii_case(h.name, name); });
}

std::string origin_text(const Url& url) {
    return url.origin().ascii_serialization();
}

// The head goes to the caller as the response; credentials sent with the
// request it answers are not confirmed.
void deliver_challenge(const std::shared_ptr<Exchange>& exchange, ResponseHead head,
                       Actions& actions) {
    // Must come before the head is handed over: with a 401 or 407 it discards the pending
    // credentials, so they do not reach the cache.
    confirm_credentials(*exchange, head.status);
    deliver_head(exchange, std::move(head), actions);
}

}  // namespace

// The kind is matched without regard to case, while the word is kept as the server wrote it.
AuthScheme AuthScheme::from_word(std::string_view word) {
    const std::string l = qev::ascii::lower(word);
    Kind kind = Kind::Other;
    if (l == "basic")
        kind = Kind::Basic;
    else if (l == "bearer")
        kind = Kind::Bearer;
    else if (l == "digest")
        kind = Kind::Digest;
    else if (l == "ntlm")
        kind = Kind::Ntlm;
    else if (l == "negotiate")
        kind = Kind::Negotiate;
    return AuthScheme{kind, std::string(word)};
}

// Compares names exactly; `parse_auth_param` stores them in lower case, so callers must ask in
// lower case. The first of several equal names wins. The returned view points into this challenge
// and must not outlive it.
std::optional<std::string_view> AuthChallenge::param(std::string_view name) const {
    for (const auto& [n, v] : params)
        if (n == name) return v;
    return std::nullopt;
}

// Returns a copy made under the lock, which the caller may move from. An absent realm matches only
// an entry stored without one.
std::optional<Credential> CredentialCache::find(std::string_view origin,
                                                const std::optional<std::string>& realm) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.origin == origin && e.realm == realm) return e.credential;
    return std::nullopt;
}

void CredentialCache::store(std::string origin, std::optional<std::string> realm,
                            Credential credential) {
    std::lock_guard lock(mutex_);
    // Removing the old entry first keeps at most one credential per origin and realm. The keys are
    // moved only afterwards, as the comparison still needs them.
    std::erase_if(entries_, [&](const Entry& e) { return e.origin == origin && e.realm == realm; });
    entries_.push_back(Entry{std::move(origin), std::move(realm), std::move(credential)});
}

void parse_auth_param(std::vector<AuthChallenge>& challenges, std::string_view text) {
    // A parameter belongs to the latest challenge; with none before it, it is dropped.
    if (challenges.empty()) return;
    // Text without "=", or with nothing before it, is kept whole under this name.
    std::string name = "token68";
    std::string value(text);
    const size_t eq = text.find('=');
    if (eq != std::string_view::npos && !trim(text.substr(0, eq)).empty()) {
        name = qev::ascii::lower(trim(text.substr(0, eq)));
        const std::string_view raw = trim(text.substr(eq + 1));
        value = std::string(raw);
        // The length check keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
            value.clear();
            const std::string_view inner = raw.substr(1, raw.size() - 2);
            for (size_t i = 0; i < inner.size(); ++i) {
                if (inner[i] == '\\') {
                    // A backslash with nothing after it is dropped instead of reading past the
                    // end.
                    if (++i == inner.size()) break;
                }
                value += inner[i];
            }
        }
    }
    challenges.back().params.emplace_back(std::move(name), std::move(value));
}

// Works in two passes, because commas separate both challenges and their parameters. The value is
// first cut at commas outside quotes, then each piece is classed by its first word. `Digest
// realm="a,b", nonce="n", Basic realm="c"` makes three pieces: the first opens Digest, the second
// adds a nonce to it, the third opens Basic. Results are appended, so several header fields can
// fill one list.
void parse_auth_challenges(std::string_view value, std::vector<AuthChallenge>& challenges) {
    std::vector<std::string_view> pieces;
    bool in_quotes = false;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (in_quotes && c == '\\') {
            ++i;  // the next character is literal
        } else if (c == '"') {
            in_quotes = !in_quotes;
        } else if (c == ',' && !in_quotes) {
            pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(value.substr(std::min(start, value.size())));

    for (std::string_view raw : pieces) {
        const std::string_view piece = trim(raw);
        // Empty list items, as left by ",," or a trailing comma, are skipped.
        if (piece.empty()) continue;
        const auto [word, rest] = first_word(piece);
        // An "=" in the first word marks a further parameter of the current challenge; a word
        // without one is taken as a scheme name.
        if (word.find('=') != std::string_view::npos) {
            parse_auth_param(challenges, piece);
            continue;
        }
        challenges.push_back(AuthChallenge{AuthScheme::from_word(word), {}});
        if (!rest.empty()) parse_auth_param(challenges, rest);
    }
}

std::optional<AuthChallenge> choose_challenge(const std::vector<AuthChallenge>& challenges,
                                              bool transport_answers_standard_schemes) {
    const AuthChallenge* best = nullptr;
    for (const AuthChallenge& c : challenges) {
        const auto kind = c.scheme.kind;
        // The transport handles Basic, Digest, NTLM and Negotiate itself in this case, so just
        // Bearer and unknown schemes remain to be chosen here.
        if (transport_answers_standard_schemes && kind != AuthScheme::Kind::Bearer &&
            kind != AuthScheme::Kind::Other)
            continue;
        // With ">=" the later of two equally ranked challenges wins. Basic followed by Digest
        // gives Digest (3 over 2), and so does the reverse order.
        if (best == nullptr || priority(kind) >= priority(best->scheme.kind)) best = &c;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

// User "a" with password "b" joins to "a:b" and gives "Basic YTpi".
std::string basic_credentials(std::string_view user, std::string_view password) {
    std::string joined(user);
    joined += ':';
    joined += password;
    return "Basic " + qev::base64_encode(joined);
}

// The algorithm name is matched without regard to case. Any name but these two, such as
// "MD5-sess", gives nothing, which makes `digest_authorization` give up.
std::optional<std::string> digest_hex(std::string_view algorithm, std::string_view data) {
    std::string upper(algorithm);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    if (upper == "MD5") return qev::digest_hex(qev::DigestAlgorithm::md5, data);
    if (upper == "SHA-256") return qev::digest_hex(qev::DigestAlgorithm::sha256, data);
    return std::nullopt;
}

// Gives nothing when realm or nonce is missing, the algorithm is unknown, or the qop form is
// needed and there is no cnonce. `authorization_header` then delivers the challenge response
// instead of retrying.
std::optional<std::string> digest_authorization(const AuthChallenge& challenge,
                                                std::string_view method, std::string_view uri,
                                                const UserPassword& login,
                                                std::optional<std::string_view> cnonce) {
    const auto realm = challenge.param("realm");
    const auto nonce = challenge.param("nonce");
    if (!realm || !nonce) return std::nullopt;
    const std::string_view algorithm = challenge.param("algorithm").value_or("MD5");
    const auto ha1 =
        digest_hex(algorithm, login.user + ":" + std::string(*realm) + ":" + login.password);
    if (!ha1) return std::nullopt;
    // The algorithm was already accepted for `ha1`, so this hash and the response hash hold values
    // and are dereferenced below without a check.
    const auto ha2 = digest_hex(algorithm, std::string(method) + ":" + std::string(uri));

    const auto qop = challenge.param("qop");
    // Without a qop parameter, or when it does not list "auth", the response is computed in the
    // older form that has no nc and cnonce.
    const bool qop_form = qop && offers_qop_auth(*qop);
    if (qop_form && !cnonce) return std::nullopt;
    // The same count must appear in the hashed text and in the nc field, or the server computes a
    // different response.
    constexpr std::string_view kNc = "00000001";
    const auto response =
        qop_form ? digest_hex(algorithm, *ha1 + ":" + std::string(*nonce) + ":" + std::string(kNc) +
                                             ":" + std::string(*cnonce) + ":auth:" + *ha2)
                 : digest_hex(algorithm, *ha1 + ":" + std::string(*nonce) + ":" + *ha2);

    // Realm, nonce and uri must be the very values hashed above. The algorithm is repeated as the
    // server spelled it, or named as MD5 when the challenge left it out.
    std::string out = "Digest username=" + quoted_string(login.user) +
                      ", realm=" + quoted_string(*realm) + ", nonce=" + quoted_string(*nonce) +
                      ", uri=" + quoted_string(uri) + ", algorithm=" + std::string(algorithm) +
                      ", response=" + quoted_string(*response);
    if (qop_form)
        out += ", qop=auth, nc=" + std::string(kNc) + ", cnonce=" + quoted_string(*cnonce);
    if (const auto opaque = challenge.param("opaque")) out += ", opaque=" + quoted_string(*opaque);
    return out;
}

// Returns 16 lower-case hex digits made from 8 random bytes, or nothing when the system call
// fails.
std::optional<std::string> random_cnonce() {
    unsigned char bytes[8];
    size_t filled = 0;
    // `getrandom` may be interrupted by a signal or deliver fewer bytes than asked, so the loop
    // continues from what is already filled.
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// Collects the challenges of the head, picks one, and answers it from the credential cache or
// through the application's callback. True means `head` has been moved away and the exchange goes
// on from here; false means no usable challenge or no callback, with `head` untouched and still
// the caller's to deliver.
bool answer_challenge(const std::shared_ptr<Exchange>& exchange, ResponseHead& head, const Url& url,
                      Actions& actions) {
    Exchange& ex = *exchange;
    const ClientCore& client = *ex.client;
    // A 407 comes from a proxy. This selects the challenge header read here and, through the
    // question, the header the answer is sent in.
    const bool proxy = head.status == 407;
    std::vector<AuthChallenge> challenges;
    for (const Header& h : head.headers)
        if (equals_ignoring_ascii_case(h.name, proxy ? "proxy-authenticate" : "www-authenticate"))
            parse_auth_challenges(h.value, challenges);
    auto chosen = choose_challenge(
        challenges, client.capabilities.has(TransportCapabilities::kTransportAnswersAuth));
    if (!chosen) return false;

    AuthQuestion question;
    question.url = url.serialize();
    question.host = url.host;
    if (const auto realm = chosen->param("realm")) question.realm = std::string(*realm);
    question.scheme = chosen->scheme;
    question.attempts = ex.auth_attempts;
    question.port = url.effective_port().value_or(0);
    question.proxy = proxy;

    // Cached credentials are tried only before any other attempt. If the server refuses them,
    // `auth_attempts` is no longer 0 and the next challenge goes to the callback, so a stale entry
    // cannot be resent in a loop.
    if (ex.auth_attempts == 0) {
        if (auto cached = client.credentials->find(origin_text(url), question.realm)) {
            // Widens the cached credential to an answer; moving is fine, as `find` returned a
            // copy.
            AuthAnswer answer =
                std::visit([](auto& c) -> AuthAnswer { return std::move(c); }, *cached);
            authorization_header(
                exchange,
                prompt::Credentials{std::move(*chosen), std::move(question), url, std::move(head)},
                std::move(answer), actions);
            return true;
        }
    }
    if (!client.on_auth) return false;
    // The question is copied into the context because the original is moved to the callback just
    // below, while `authorization_header` still needs its realm and proxy flag.
    prompt::Credentials context{std::move(*chosen), question, url, std::move(head)};
    ask<CredentialsResponder>(exchange, *client.on_auth, std::move(question), std::move(context),
                              actions);
    return true;
}

// Turns an answer into a retry. Cancelling fails the exchange; a token is sent as Bearer whatever
// scheme was chosen; a login is encoded for Digest or Basic. An answer that yields no header
// value, a declined question included, delivers the kept challenge response to the caller.
void authorization_header(const std::shared_ptr<Exchange>& exchange, prompt::Credentials context,
                          AuthAnswer answer, Actions& actions) {
    Exchange& ex = *exchange;
    if (std::holds_alternative<AuthCancel>(answer)) {
        ex.awaiting_credentials.reset();
        fail_exchange(exchange, HttpError::Cancelled(), actions);
        return;
    }
    std::optional<std::string> value;
    std::optional<Credential> credential;
    if (auto* token = std::get_if<BearerToken>(&answer)) {
        value = "Bearer " + token->token;
        credential = std::move(*token);
    } else if (auto* login = std::get_if<UserPassword>(&answer)) {
        // A password goes out only in the form the server asked for: an answer
        // to NTLM, Negotiate or an unknown scheme is not turned into Basic.
        switch (context.challenge.scheme.kind) {
            case AuthScheme::Kind::Digest: {
                // Digest signs the path and query, without host or fragment: path "/a" with query
                // "x=1" gives "/a?x=1".
                std::string uri = context.url.path;
                if (context.url.query) uri += "?" + *context.url.query;
                value =
                    digest_authorization(context.challenge, method_text(ex.current_request.method),
                                         uri, *login, random_cnonce());
                break;
            }
            case AuthScheme::Kind::Basic:
                value = basic_credentials(login->user, login->password);
                break;
            default:
                break;
        }
        credential = std::move(*login);
    }
    if (!value) {
        deliver_challenge(exchange, std::move(context.head), actions);
        return;
    }
    const char* name = context.question.proxy ? "Proxy-Authorization" : "Authorization";
    HttpRequest retry = ex.current_request;
    // Takes out the header of an earlier attempt, or one the request set itself, so that a single
    // value is sent.
    remove_named(retry.headers, name);
    retry.headers.push_back(Header{name, std::move(*value)});
    ++ex.auth_attempts;
    // The credential is only parked here, and must be in place before the retry is issued:
    // `confirm_credentials` caches it once the response shows that it was not refused.
    ex.awaiting_credentials = AwaitingCredentials{
        origin_text(context.url), std::move(context.question.realm), std::move(*credential)};
    reissue(exchange, std::move(retry), actions);
}

// Settles parked credentials once; a further call finds nothing. Any status but 401 and 407 counts
// as accepted, so a 404 or 500 stores them too.
void confirm_credentials(Exchange& ex, uint16_t status) {
    if (!ex.awaiting_credentials) return;
    AwaitingCredentials awaiting = std::move(*ex.awaiting_credentials);
    ex.awaiting_credentials.reset();
    if (status == 401 || status == 407) return;
    ex.client->credentials->store(std::move(awaiting.origin), std::move(awaiting.realm),
                                  std::move(awaiting.credential));
}

// Queues the verdict in `actions` instead of calling the responder here. The queued function moves
// its verdict out, so it must run only once. A null responder is ignored.
void answer_transport(std::shared_ptr<TransportResponder> responder, TransportVerdict verdict,
                      Actions& actions) {
    if (!responder) return;
    actions.push_back([responder = std::move(responder), verdict = std::move(verdict)]() mutable {
        responder->verdict(std::move(verdict));
    });
}

void ask_transport_credentials(const std::shared_ptr<Exchange>& exchange,
                               transfer_event::CredentialsRequest request, Actions& actions) {
    Exchange& ex = *exchange;
    // The scheme check also keeps the index into `kSchemes` within its three entries. The
    // transport still gets a default verdict, so its question does not stay open.
    if (!ex.client->on_auth || request.scheme >= 3) {
        ex.auth_refused = true;
        answer_transport(std::move(request.responder), TransportVerdict{}, actions);
        return;
    }
    // The order must follow the numbering of `CredentialsRequest::scheme`: 0 Basic, 1 Digest, 2
    // NTLM.
    static constexpr AuthScheme::Kind kSchemes[] = {
        AuthScheme::Kind::Basic, AuthScheme::Kind::Digest, AuthScheme::Kind::Ntlm};
    AuthQuestion question;
    question.url = ex.current_request.url;
    question.host = std::move(request.host);
    question.realm = std::move(request.realm);
    question.scheme = AuthScheme{kSchemes[request.scheme], {}};
    question.attempts = ex.auth_attempts;
    question.port = request.port;
    question.proxy = request.proxy;
    ask<CredentialsResponder>(exchange, *ex.client->on_auth, std::move(question),
                              prompt::Transport{std::move(request.responder), false}, actions);
}

void answer_transport_credentials(Exchange& ex, std::shared_ptr<TransportResponder> responder,
                                  AuthAnswer answer, Actions& actions) {
    TransportVerdict verdict;
    if (auto* login = std::get_if<UserPassword>(&answer)) {
        verdict.kind = TransportVerdict::Kind::Credentials;
        verdict.credentials = std::move(*login);
    } else if (std::holds_alternative<AuthCancel>(answer)) {
        verdict.kind = TransportVerdict::Kind::Cancel;
    } else {
        // A declined question and a bearer token both end here: a verdict can carry only a user
        // and password, so the default kind is sent and the refusal is noted on the exchange.
        ex.auth_refused = true;
    }
    answer_transport(std::move(responder), std::move(verdict), actions);
}

}  // namespace qev_part_http
