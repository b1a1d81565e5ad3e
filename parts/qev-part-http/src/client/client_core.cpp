/*
 * Builds the settings object that a client's exchanges share, moving the caller's configuration
 * into it. A missing transport is replaced by a curl engine made from the configured timeout and
 * identity, and the capabilities are then read from whichever transport was chosen.
 */
#include "qev_part_http/client_core.hpp"

#include "qev_part_http/curl_engine.hpp"

namespace qev_part_http {

std::shared_ptr<const ClientCore> make_client_core(ClientConfig config) {
    auto core = std::make_shared<ClientCore>();
    core->transport = config.transport ? std::move(config.transport)
                                       : std::make_shared<const CurlEngine>(
                                             config.total_timeout, std::move(config.identity));
    core->capabilities = core->transport->capabilities();
    core->cookie_jar = std::move(config.cookie_jar);
    // Needs the capabilities read above. A jar given by the caller is kept in any case; a new one
    // is made only when the transport does not keep cookies itself, so cookies are not tracked
    // twice.
    if (!core->cookie_jar && !core->capabilities.has(TransportCapabilities::kTransportKeepsCookies))
        core->cookie_jar = std::make_shared<CookieJar>();
    core->default_headers = std::move(config.default_headers);
    core->redirect_policy = config.redirect_policy;
    core->connect_timeout = config.connect_timeout;
    core->decision_timeout = config.decision_timeout;
    core->total_timeout = config.total_timeout;
    core->on_redirect = std::move(config.on_redirect);
    core->on_auth = std::move(config.on_auth);
    core->pins = std::move(config.pins);
    core->on_trust = std::move(config.on_trust);
    return core;
}

}  // namespace qev_part_http
