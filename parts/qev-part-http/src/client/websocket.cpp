// The client's WebSocket entry and the transport default for transports
// without WebSocket.
#include "client/exchange.hpp"
#include "qev_part_http/client.hpp"
#include "qev_part_http/prepare.hpp"

namespace qev_part_http {
namespace {

// A control for sockets that never opened, so callers get a usable object instead of null. Sends
// and pings report Unsupported through their callback, while close and grant have nothing to act
// on.
class UnavailableControl final : public WebSocketControl {
  public:
    void send(WebSocketMessage, WebSocketSendDone done) override {
        if (done) done(std::unexpected(HttpError::Unsupported()));
    }
    void ping(WebSocketSendDone done) override {
        if (done) done(std::unexpected(HttpError::Unsupported()));
    }
    void close(uint16_t, std::string) override {}
    void grant(uint32_t) override {}
};

}  // namespace

std::shared_ptr<WebSocketControl> unavailable_websocket_control() {
    return std::make_shared<UnavailableControl>();
}

// The error reaches the observer before this returns, so an observer must not expect to hold the
// control yet.
std::shared_ptr<WebSocketControl> HttpTransport::start_websocket(PreparedRequest,
                                                                 WebSocketObserver observer) const {
    observer(ws_event::Error{HttpError::Unsupported()});
    return unavailable_websocket_control();
}

std::shared_ptr<WebSocketControl> HttpClient::websocket(HttpRequest request,
                                                        WebSocketObserver observer) const {
    auto prepared = prepare_request(*core_, request, SchemeFamily::WebSocket);
    // A preparation error, such as a URL that is not ws or wss, goes to the observer; the
    // transport is never called.
    if (!prepared) {
        observer(ws_event::Error{std::move(prepared.error())});
        return unavailable_websocket_control();
    }
    // prepare_request does not fill this field, so it has to be set before the request is moved to
    // the transport.
    prepared->max_message_bytes = request.max_body_bytes.value_or(kDefaultMaxBodyBytes);
    return core_->transport->start_websocket(std::move(*prepared), std::move(observer));
}

}  // namespace qev_part_http
