// The settings of a client and the shared record built from them, which
// every exchange of that client holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_part_http/auth.hpp"
#include "qev_part_http/capabilities.hpp"
#include "qev_part_http/cookie_jar.hpp"
#include "qev_part_http/headers.hpp"
#include "qev_part_http/transport.hpp"

namespace qev_part_http {

struct RedirectPolicy {
    enum class Kind : uint8_t { Limited, Disabled };
    Kind kind = Kind::Limited;
    uint32_t limit = 10;  // redirects followed at most per exchange

    static RedirectPolicy Limited(uint32_t n) { return {Kind::Limited, n}; }
    static RedirectPolicy Disabled() { return {Kind::Disabled, 0}; }
};

// A client certificate with its key, handed to the transport.
struct ClientIdentity {
    std::shared_ptr<const std::string> pkcs12;
    std::string password;
};

// What the redirect callback is told before a redirect is followed.
struct RedirectInfo {
    std::string from;
    std::string to;
    std::string method;  // of the request that would be sent
    uint16_t status = 0;
    uint32_t count = 0;  // redirects followed so far
};

enum class RedirectAnswer : uint8_t {
    Follow,   // also the answer when the responder is dropped or time runs out
    Deliver,  // hand the redirect response itself to the caller
    Cancel,   // end the exchange with Cancelled
};

class RedirectResponder;
using RedirectCallback = qev::SharedFn<void(const RedirectInfo&, RedirectResponder)>;

// Credentials that were answered by something other than 401 or 407, per
// origin ("scheme://host[:port]") and realm. Entries are replaced, never
// expired; the cache lives as long as its client.
class CredentialCache {
  public:
    // An entry matches when its origin is equal and both realms are absent or
    // both present and equal.
    std::optional<Credential> find(std::string_view origin,
                                   const std::optional<std::string>& realm) const;
    void store(std::string origin, std::optional<std::string> realm, Credential credential);

  private:
    struct Entry {
        std::string origin;
        std::optional<std::string> realm;
        Credential credential;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

struct ClientConfig {
    Headers default_headers;
    // Null: the client makes an empty jar unless its transport keeps cookies.
    std::shared_ptr<CookieJar> cookie_jar;
    RedirectPolicy redirect_policy = RedirectPolicy::Limited(10);
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(30);
    std::chrono::nanoseconds decision_timeout = std::chrono::seconds(120);
    std::optional<std::chrono::nanoseconds> total_timeout;
    std::optional<RedirectCallback> on_redirect;
    std::optional<ClientIdentity> identity;
    // Answers 401 and 407 challenges that the credential cache cannot.
    std::optional<AuthCallback> on_auth;
    // Public-key pins; a transport that reports no certificate chains refuses
    // every request of a client that has any.
    std::vector<CertificatePin> pins;
    std::optional<TrustCallback> on_trust;
    // Null: the libcurl engine, made from the total time limit and identity.
    std::shared_ptr<const HttpTransport> transport;
};

struct ClientCore {
    Headers default_headers;
    std::shared_ptr<CookieJar> cookie_jar;  // null only when the transport keeps cookies
    RedirectPolicy redirect_policy;
    std::chrono::nanoseconds connect_timeout;
    std::chrono::nanoseconds decision_timeout;
    std::optional<std::chrono::nanoseconds> total_timeout;
    std::optional<RedirectCallback> on_redirect;
    std::optional<AuthCallback> on_auth;
    std::vector<CertificatePin> pins;
    std::optional<TrustCallback> on_trust;
    std::shared_ptr<CredentialCache> credentials = std::make_shared<CredentialCache>();
    std::shared_ptr<const HttpTransport> transport;
    TransportCapabilities capabilities;  // asked once, when the core is built
};

// Builds the core; asking the default transport for its capabilities loads
// libcurl on the calling thread.
std::shared_ptr<const ClientCore> make_client_core(ClientConfig config);

}  // namespace qev_part_http
