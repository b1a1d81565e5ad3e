/*
 * Hands each prepared request and its observer to the libcurl worker with the engine's client
 * identity; ordinary transfers also carry the total timeout, WebSockets do not. Capabilities are
 * those of the libcurl loaded on first use.
 */
#include "qev_part_http/curl_engine.hpp"

#include "linux/libcurl.hpp"
#include "linux/worker.hpp"

namespace qev_part_http {

TransportCapabilities CurlEngine::capabilities() const {
    return libcurl().capabilities;
}

std::shared_ptr<TransferControl> CurlEngine::start(PreparedRequest request,
                                                   TransferObserver observer) const {
    return start_curl_transfer(std::move(request), std::move(observer), identity_, total_timeout_);
}

std::shared_ptr<WebSocketControl> CurlEngine::start_websocket(PreparedRequest request,
                                                              WebSocketObserver observer) const {
    return start_curl_websocket(std::move(request), std::move(observer), identity_);
}

}  // namespace qev_part_http
