// What the client tells the application when a server or proxy asks for
// credentials or presents a certificate chain, and what the application can
// answer: challenges, credentials, trust questions and public-key pins.
//
// Credentials never appear in logs or error texts: nothing here has a text
// form, and the client drops them from everything it reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"

namespace qev_part_http {

// The scheme of one challenge; `text` is the scheme word as written, kept
// for `Other`.
struct AuthScheme {
    enum class Kind : uint8_t { Basic, Bearer, Digest, Ntlm, Negotiate, Other };
    Kind kind = Kind::Other;
    std::string text;

    static AuthScheme from_word(std::string_view word);
    bool operator==(const AuthScheme&) const = default;
};

// One challenge of a WWW-Authenticate or Proxy-Authenticate header. Names are
// lower-case; a parameter without "=" is kept under "token68".
struct AuthChallenge {
    AuthScheme scheme;
    std::vector<std::pair<std::string, std::string>> params;

    // The value of the first parameter with that (lower-case) name.
    std::optional<std::string_view> param(std::string_view name) const;
    bool operator==(const AuthChallenge&) const = default;
};

// What the auth callback is asked.
struct AuthQuestion {
    std::string url;   // of the 401/407 response
    std::string host;  // empty when the URL has none
    std::optional<std::string> realm;
    AuthScheme scheme;
    uint32_t attempts = 0;  // retries with credentials already made in this exchange
    uint16_t port = 0;      // the URL's port, else the scheme's default, else 0
    bool proxy = false;     // true for 407
};

struct UserPassword {
    std::string user;
    std::string password;
    bool operator==(const UserPassword&) const = default;
};

struct BearerToken {
    std::string token;
    bool operator==(const BearerToken&) const = default;
};

using Credential = std::variant<UserPassword, BearerToken>;

// Hand the 401/407 response to the caller as it is; also the answer of a
// responder dropped unanswered or of the decision time limit.
struct AuthDecline {};
// End the exchange with Cancelled.
struct AuthCancel {};

using AuthAnswer = std::variant<AuthDecline, AuthCancel, UserPassword, BearerToken>;

// What the trust callback is asked about a certificate chain.
struct TrustQuestion {
    std::string host;
    std::vector<std::string> certificates;  // DER, in the transport's order
    std::optional<std::string> text;
    bool verified = false;  // the transport's own verification succeeded
};

enum class TrustAnswer : uint8_t {
    Default,  // the transport decides; also the answer when nobody answers
    Accept,
    Reject,
    Cancel,  // refuses the connection, as Reject does
};

// A host pinned to the SHA-256 digest of a certificate's SubjectPublicKeyInfo.
struct CertificatePin {
    std::string host_pattern;  // an exact host, or "*." and a domain (any host below it)
    uint8_t kind = 1;          // 1: SPKI SHA-256; 0: carried, never matches
    std::array<uint8_t, 32> digest{};
    bool operator==(const CertificatePin&) const = default;
};

class CredentialsResponder;
class TrustResponder;
using AuthCallback = qev::SharedFn<void(const AuthQuestion&, CredentialsResponder)>;
using TrustCallback = qev::SharedFn<void(const TrustQuestion&, TrustResponder)>;

}  // namespace qev_part_http
